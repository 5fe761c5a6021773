# Bash completion for mapgrow: its subcommands, each one's options, the
# words some options take, and file names where a file is asked for (ROM
# images where a ROM goes, .json plans, .bps patches, .svg drawings). Plain bash: it needs
# nothing from the bash-completion package.

_mapgrow_subcommands="info room add remove set apply check patch decompress compress"

# The options of each subcommand, as its --help lists them.
_mapgrow_options() {
  local edit="--offset --place --grow --fix-file-table --keep-file-table --dry-run --output --patch --in-place --json --names"
  case "$1" in
    info) echo "--help --header --all --files --json --names --degrees" ;;
    room) echo "--help --header --json --names --degrees --svg" ;;
    add) echo "--help --scene --map --header --actors --actor --object --needs $edit" ;;
    remove) echo "--help --scene --map --header --actor --object --all-sharing-headers $edit" ;;
    set) echo "--help --scene --map --header --actor --number --variable --position --rotation --all-sharing-headers $edit" ;;
    apply) echo "--help --dry-run --output --patch --in-place --place --grow --json --names" ;;
    check) echo "--help --fix-file-table --dry-run --in-place --needs --floors --json --names" ;;
    patch) echo "--help --output --in-place --json" ;;
    decompress) echo "--help --output --json" ;;
    compress) echo "--help --like --grow --entries --size --fill --output --jobs --json" ;;
  esac
}

# Adds to COMPREPLY the folders and the files ending in one of the given
# extensions (case ignored) that start with the word being completed.
_mapgrow_files() {
  local word="$1" path lower extension
  shift
  local IFS=$'\n'
  for path in $(compgen -f -- "$word"); do
    if [[ -d "$path" ]]; then
      COMPREPLY+=("$path")
      continue
    fi
    if [[ $# -eq 0 ]]; then
      COMPREPLY+=("$path")
      continue
    fi
    lower="${path,,}"
    for extension in "$@"; do
      if [[ "$lower" == *".$extension" ]]; then
        COMPREPLY+=("$path")
        break
      fi
    done
  done
}

_mapgrow() {
  COMPREPLY=()
  local word="${COMP_WORDS[COMP_CWORD]}"
  local previous="${COMP_WORDS[COMP_CWORD-1]}"
  local roms="z64 v64 n64"
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "$_mapgrow_subcommands --help --version" -- "$word"))
    return 0
  fi
  local subcommand="${COMP_WORDS[1]}"
  case " $_mapgrow_subcommands " in
    *" $subcommand "*) ;;
    *)
      # The compatible positional form: -r takes the ROM.
      [[ "$previous" == "-r" ]] && _mapgrow_files "$word" $roms
      return 0
      ;;
  esac
  # The word an option takes.
  case "$previous" in
    --place) COMPREPLY=($(compgen -W "gap end" -- "$word")); return 0 ;;
    --fill) COMPREPLY=($(compgen -W "zero count" -- "$word")); return 0 ;;
    --output | --like) _mapgrow_files "$word" $roms; return 0 ;;
    --patch) _mapgrow_files "$word" bps; return 0 ;;
    --svg) _mapgrow_files "$word" svg; return 0 ;;
    --names | --needs) _mapgrow_files "$word"; return 0 ;;
    --scene | --map | --header | --actors | --actor | --object | --offset | --number | --variable | \
      --position | --rotation | --entries | --size | --jobs)
      return 0 ;;
  esac
  if [[ "$word" == -* ]]; then
    COMPREPLY=($(compgen -W "$(_mapgrow_options "$subcommand")" -- "$word"))
    return 0
  fi
  # The positional arguments before this word: words that are no option
  # and no option's value.
  local i positional=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    case "${COMP_WORDS[i]}" in
      --place | --fill | --output | --like | --patch | --svg | --names | --needs | --scene | --map | --header | \
        --actors | --actor | --object | --offset | --number | --variable | --position | --rotation | \
        --entries | --size | --jobs)
        ((i++)) ;;
      -*) ;;
      *) ((positional++)) ;;
    esac
  done
  if [[ $positional -eq 0 ]]; then
    _mapgrow_files "$word" $roms
  elif [[ $positional -eq 1 && "$subcommand" == "apply" ]]; then
    _mapgrow_files "$word" json
  elif [[ $positional -eq 1 && "$subcommand" == "patch" ]]; then
    _mapgrow_files "$word" bps
  fi
  return 0
}

complete -o filenames -F _mapgrow mapgrow
