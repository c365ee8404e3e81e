# bash completion for retrace: its commands, each command's options, the
# choices of the options that take one, and files by the extension wanted.

# The options of a command ("" for the top level), as its --help lists them.
_retrace_options() {
    local machine="--ultrasnd --heap --conventional-kib --pan"
    local sound="--wav --flac --rate --native-rate -o --output --format --loudness"
    case $1 in
        demo)
            echo "-h --help --data --headless --close-at-end --frames --frames-size --frame-log --tick-log" \
                "$sound --video --video-size --video-quality --video-fps --end-hold $machine"
            ;;
        card-test) echo "-h --help --headless --close-at-end $sound $machine" ;;
        play)
            echo "-h --help -l --loops -t --seconds -s --start --subsong --shuffle -q --quiet -v --verbose -i --info --json" \
                "-g --gain --stereo $sound -r --render --subsongs --output-dir -j --jobs --fade --tick-log" \
                "--video --video-size --video-quality --video-fps $machine"
            ;;
        *) echo "-h --help --version" ;;
    esac
}

# Folders, and the files ending in one of the extensions (any letter case);
# for mod also Amiga names (mod.song).
_retrace_files() {
    local word=$1 ext file
    shift
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$word"))
    local IFS=$'\n' case_setting
    case_setting=$(shopt -p nocasematch)
    shopt -s nocasematch
    for file in $(compgen -f -- "$word"); do
        [ -d "$file" ] && continue
        for ext in "$@"; do
            if [[ $file == *."$ext" || ($ext == mod && ${file##*/} == mod.*) ]]; then
                COMPREPLY+=("$file")
                break
            fi
        done
    done
    eval "$case_setting"
}

_retrace() {
    local word=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            demo | card-test | play) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    COMPREPLY=()
    local sizes="320x200 640x400 640x480 720x400 800x600 960x720 1024x768 1280x720 1280x960 1600x1200 1920x1080 2560x1440 3840x2160"
    case $previous in
        --data | --frames | --output-dir) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$word")); return ;;
        --wav) _retrace_files "$word" wav; return ;;
        --flac) _retrace_files "$word" flac; return ;;
        -o | --output) _retrace_files "$word" wav flac ogg oga opus mp3; return ;;
        --video) _retrace_files "$word" mp4 webm mkv; return ;;
        --frame-log | --tick-log) _retrace_files "$word" jsonl json log; return ;;
        --format) COMPREPLY=($(compgen -W "wav flac ogg opus mp3" -- "$word")); return ;;
        --video-size | --frames-size) COMPREPLY=($(compgen -W "$sizes" -- "$word")); return ;;
        --rate) COMPREPLY=($(compgen -W "22050 32000 44100 48000 96000" -- "$word")); return ;;
        --ultrasnd) COMPREPLY=($(compgen -W "220,1,1,5,5 240,3,3,7,7" -- "$word")); return ;;
        --stereo) COMPREPLY=($(compgen -W "0 50 100 150 200" -- "$word")); return ;;
        --pan) COMPREPLY=($(compgen -W "amiga amiga=50 amiga=100" -- "$word")); return ;;
        --loudness) COMPREPLY=($(compgen -W "-14 -16 -23" -- "$word")); return ;;
        --video-fps) COMPREPLY=($(compgen -W "24 25 30 50 60" -- "$word")); return ;;
        --video-quality | --end-hold | --heap | --conventional-kib | -l | --loops | -t | --seconds | -s | --start | \
            -g | --gain | -j | --jobs | --fade | --subsong)
            return ;;
    esac
    if [ -z "$command" ]; then
        if [[ $word == -* ]]; then
            COMPREPLY=($(compgen -W "$(_retrace_options "")" -- "$word"))
        else
            COMPREPLY=($(compgen -W "demo play card-test" -- "$word"))
        fi
    elif [[ $word == -* ]]; then
        COMPREPLY=($(compgen -W "$(_retrace_options "$command")" -- "$word"))
    elif [ "$command" = play ]; then
        _retrace_files "$word" mod
    fi
}
complete -F _retrace retrace
