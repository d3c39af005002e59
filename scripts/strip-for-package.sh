#!/bin/sh
# What the package's install runs in place of strip: also removes the sections that Debian's
# dh_strip removes, which name the compilers the binary was built with.
exec strip --remove-section=.comment --remove-section=.note "$@"
