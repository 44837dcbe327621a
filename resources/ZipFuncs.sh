#!/bin/sh
# ZipFuncs: compresses, expands, encrypts and decrypts for the Tessaline
# plug-in. Its one argument is "verb|field|field|..." and may hold a password,
# so it goes to the helper beside this script on standard input (printf is a
# builtin: the argument appears on no other process's command line), never in
# a file or the environment. The exit status is the helper's.
case $0 in
*/*) here=${0%/*} ;;
*) here=. ;;
esac
if [ "$#" -ne 1 ]; then
    echo "usage: sh ZipFuncs.sh 'verb|source folder|destination folder|source name|destination name[|password]'" >&2
    exit 64
fi
printf '%s' "$1" | "$here/zipfuncs-helper"
