#!/bin/sh
# ZipFuncs: compresses, expands, encrypts and decrypts for the Tessaline
# plug-in, which runs it as `/bin/sh ZipFuncs.sh` with no operand. Its request,
# "verb|field|field|...[|password]", arrives on standard input and nowhere
# else: the script never reads it, but hands its standard input to the helper
# beside it by replacing itself with the helper, so the request passes through
# no variable, no file, no environment and no command line. The exit status is
# the helper's (127 when the helper is missing).
case $0 in
*/*) here=${0%/*} ;;
*) here=. ;;
esac
if [ "$#" -ne 0 ]; then
    echo "usage: printf '%s' 'verb|source folder|destination folder|source name|destination name[|password]' | /bin/sh ZipFuncs.sh" >&2
    echo "ZipFuncs.sh: the request goes on standard input, never on the command line" >&2
    exit 64
fi
exec "$here/zipfuncs-helper"
