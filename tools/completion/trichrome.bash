# bash completion for trichrome
#
#   trichrome [--max-pixels <n>] <input_image_path> <output_image_path> <action>
#             [<action arguments>]
#   trichrome --help | -h | --version
#
# Paths complete to image files (.bmp, .png, .tif, .tiff, .jpg, .jpeg, in any
# case) and directories (to any file when no image file matches), the third word to
# an action, and the words after --align follow
#   [--plates <layout>] [--trim] [--overlay <file.png>] [--subpixel <k>] [--refine]
#   [--8bit] [--gray-world | --unsharp | --autocontrast [<fraction>]] [--report]
# The overlay completes to a path; numbers and layouts are not completed.

_trichrome_paths() {
    local cur=$1 name
    local -a found
    compopt -o filenames 2>/dev/null
    while IFS= read -r name; do
        case $name in
            *.[bB][mM][pP] | *.[pP][nN][gG] | *.[tT][iI][fF] | *.[tT][iI][fF][fF] | \
                *.[jJ][pP][gG] | *.[jJ][pP][eE][gG]) [[ -d $name ]] || found+=("$name") ;;
        esac
    done < <(compgen -f -- "$cur")
    mapfile -t -O "${#found[@]}" found < <(compgen -d -- "$cur")
    ((${#found[@]} == 0)) && mapfile -t found < <(compgen -f -- "$cur")
    COMPREPLY=("${found[@]}")
}

_trichrome_words() {
    mapfile -t COMPREPLY < <(compgen -W "$1" -- "$2")
}

_trichrome() {
    local cur cword
    local -a words
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        # Keeps "=" and ":" inside a word, as in file names.
        _get_comp_words_by_ref -n =: cur words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    COMPREPLY=()

    local actions='--align --gaussian --gaussian-separable --sobel-x --sobel-y --unsharp
        --gray-world --autocontrast --resize --canny --custom'
    local finish='--gray-world --unsharp --autocontrast'

    # --help, -h and --version end the command line where they stand first.
    case ${words[1]} in
        --help | -h | --version) ((cword == 1)) || return 0 ;;
    esac
    # --max-pixels <n> before the input moves every later word two places on.
    local at=0
    if [[ ${words[1]} == --max-pixels ]] && ((cword > 1)); then
        ((cword == 2)) && return 0 # <n> is a number
        at=2
    fi

    case $((cword - at)) in
        1)
            if [[ $cur == -* ]]; then
                ((at == 0)) && _trichrome_words '--help -h --version --max-pixels' "$cur"
            else
                _trichrome_paths "$cur"
            fi
            return 0
            ;;
        2)
            _trichrome_paths "$cur"
            return 0
            ;;
        3)
            _trichrome_words "$actions" "$cur"
            return 0
            ;;
    esac

    # Only --align has words worth completing after the action.
    [[ ${words[at + 3]} == --align ]] || return 0
    # Each word after --align narrows what may follow it.
    local i=$((at + 4)) offer="--plates --trim --overlay --subpixel --refine --8bit $finish --report"
    while ((i < cword)); do
        case ${words[i]} in
            --plates)
                ((i + 1 == cword)) && return 0 # <layout> is typed
                offer="--trim --overlay --subpixel --refine --8bit $finish --report"
                ((i += 2))
                continue
                ;;
            --trim) offer="--overlay --subpixel --refine --8bit $finish --report" ;;
            --overlay)
                if ((i + 1 == cword)); then
                    _trichrome_paths "$cur"
                    return 0
                fi
                offer="--subpixel --refine --8bit $finish --report"
                ((i += 2))
                continue
                ;;
            --subpixel)
                ((i + 1 == cword)) && return 0 # <k> is a number
                offer="--refine --8bit $finish --report"
                ((i += 2))
                continue
                ;;
            --refine) offer="--8bit $finish --report" ;;
            --8bit) offer="$finish --report" ;;
            --gray-world | --unsharp | --autocontrast) offer="--report" ;;
            *) [[ ${words[i - 1]} == --autocontrast ]] || offer="" ;;
        esac
        ((i += 1))
    done
    [[ -n $offer ]] && _trichrome_words "$offer" "$cur"
    return 0
}

complete -F _trichrome trichrome
