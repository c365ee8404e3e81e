// Placeholder: the MOD writer shared by the module generator and the tests.
#pragma once
