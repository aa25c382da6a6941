#!/usr/bin/python3
# Prints "opened PATH" whenever one of the files named (or a file in one of the folders
# named) is opened, through inotify; "watching" once the watch stands.
import ctypes
import os
import struct
import sys

IN_OPEN = 0x20
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
if fd < 0:
    sys.exit('inotify_init failed')
watches = {}
for path in sys.argv[1:]:
    wd = libc.inotify_add_watch(fd, os.fsencode(path), IN_OPEN)
    if wd < 0:
        sys.exit('cannot watch ' + path)
    watches[wd] = path
print('watching', flush=True)
while True:
    data = os.read(fd, 65536)
    at = 0
    while at < len(data):
        wd, mask, cookie, length = struct.unpack_from('iIII', data, at)
        name = data[at + 16:at + 16 + length].rstrip(b'\0').decode('utf-8', 'replace')
        at += 16 + length
        if mask & IN_OPEN:
            print('opened', os.path.join(watches[wd], name) if name else watches[wd], flush=True)
