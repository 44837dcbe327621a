#!/bin/sh
# Placeholder: the archive script is not built yet.
echo "ZipFuncs: not built yet" >&2
exit 3
