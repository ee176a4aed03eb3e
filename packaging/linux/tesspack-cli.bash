# bash completion for tesspack-cli                             -*- shell-script -*-
# Completes the subcommands, their options, the reset modes, the external
# loaders found in the --programmer folder, the serial numbers of the
# connected probes, and files and folders for the positional arguments.
# Needs nothing from the bash-completion package.

_tesspack_cli_loaders() {
  # Loader names are the .stldr files of <programmer>/bin/ExternalLoader.
  local programmer=$1 file
  [ -n "$programmer" ] || return 0
  programmer=${programmer/#\~/$HOME}
  for file in "$programmer"/bin/ExternalLoader/*.stldr; do
    [ -e "$file" ] || continue
    file=${file##*/}
    printf '%s\n' "${file%.stldr}"
  done
}

_tesspack_cli_serials() {
  # The first field of each line of "tesspack-cli probes" (fields are
  # separated by two spaces), which lists the probes without connecting;
  # nothing when it fails (no probe).
  local program=$1 programmer=$2 output line
  [ -n "$programmer" ] || return 0
  programmer=${programmer/#\~/$HOME}
  output=$("$program" probes --programmer "$programmer" 2>/dev/null) || return 0
  while IFS= read -r line; do
    [ -n "$line" ] && printf '%s\n' "${line%%  *}"
  done <<<"$output"
}

_tesspack_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local commands="build extract list deploy upload verify download regions reset loaders probes help"
  local with_value="--programmer --region --loader --loader2 --reset-mode --serial"

  # Find the subcommand, the --programmer folder and how many positional
  # arguments come before the word being completed.
  local command="" programmer="" positional=0 i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case "$word" in
      --programmer=*) programmer=${word#--programmer=} ;;
      --*=*) ;;
      -*)
        if [[ " $with_value " == *" $word "* ]]; then
          [ "$word" = --programmer ] && programmer=${COMP_WORDS[i + 1]}
          ((i++))
        fi
        ;;
      *)
        if [ -z "$command" ]; then
          command=$word
        else
          ((positional++))
        fi
        ;;
    esac
  done

  case "$prev" in
    --programmer)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return 0
      ;;
    --reset-mode)
      mapfile -t COMPREPLY < <(compgen -W "hardware software core" -- "$cur")
      return 0
      ;;
    --loader | --loader2)
      mapfile -t COMPREPLY < <(compgen -W "$(_tesspack_cli_loaders "$programmer")" -- "$cur")
      return 0
      ;;
    --serial)
      mapfile -t COMPREPLY < <(compgen -W "$(_tesspack_cli_serials "${COMP_WORDS[0]}" "$programmer")" -- "$cur")
      return 0
      ;;
    --region)
      return 0
      ;;
  esac

  if [ -z "$command" ]; then
    if [[ "$cur" == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "--help --version -V --json" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    fi
    return 0
  fi

  local session="--programmer --reset-mode --serial --help"
  local transfer="$session --region --loader --loader2"
  local options="" kinds=""
  case "$command" in
    build) options="--no-convert-elf --no-compress-tqx --help" kinds="d f" ;;
    extract) options="--help" kinds="f d" ;;
    list) options="--help" kinds="f" ;;
    deploy) options="$transfer --all-probes --no-convert-elf --no-compress-tqx --verify" kinds="d" ;;
    upload) options="$transfer --all-probes --skip-unchanged --verify --raw" kinds="f" ;;
    verify) options="$transfer --all-probes" kinds="f" ;;
    download) options="$transfer" kinds="f" ;;
    reset) options="$session --all-probes" ;;
    regions) options="$session" ;;
    loaders | probes) options="--programmer --help" ;;
    help)
      # "help COMMAND": one command's name.
      [ "$positional" -eq 0 ] && mapfile -t COMPREPLY < <(compgen -W "${commands% help}" -- "$cur")
      return 0
      ;;
    *) return 0 ;;
  esac
  # JSON lines instead of the log: every command takes it, after it too.
  options="$options --json"

  if [[ "$cur" == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return 0
  fi
  local -a kind_list=($kinds)
  case "${kind_list[positional]:-}" in
    d)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      ;;
    f)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
  esac
  return 0
}

complete -F _tesspack_cli tesspack-cli
