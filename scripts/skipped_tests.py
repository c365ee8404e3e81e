#!/usr/bin/env python3
"""Prints each skipped test of a ctest JUnit report with the reason it gave.

    skipped_tests.py REPORT.xml
"""
import sys
import xml.etree.ElementTree as ElementTree


def reason(output):
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    for i, line in enumerate(lines):
        # GoogleTest: "file:line: Skipped", then the message.
        if line.endswith(": Skipped") and i + 1 < len(lines):
            return lines[i + 1]
    said = [line for line in lines if "skip" in line.lower() or "only" in line.lower()]
    return (said or lines or ["(no reason given)"])[-1]


def main():
    cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
    for case in cases:
        if case.find("skipped") is not None:
            print(f"  skipped: {case.get('name')}: {reason(case.findtext('system-out') or '')}")


if __name__ == "__main__":
    main()
