# Sourced by the scripts that build: one compiler cache for every build tree and
# every clone on this machine. Paths are hashed relative to the tree and the
# working directory is left out, so a fresh clone in another folder (as CI makes
# one for every run) finds what the last one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}"
export CCACHE_NOHASHDIR=true
