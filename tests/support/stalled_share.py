#!/usr/bin/python3
# A network share whose server has stopped answering: its top folder is
# there, but listing it and looking at anything in it wait until the file
# CONTROL/release appears.  Each call that starts to wait first creates
# CONTROL/waiting, so that a test knows a call is held.
#   STALLED_SHARE_CONTROL=CONTROL stalled_share.py MOUNTPOINT -f
import errno
import os
import stat
import time

import fuse

fuse.fuse_python_api = (0, 2)

CONTROL = os.environ["STALLED_SHARE_CONTROL"]


def hold():
    open(os.path.join(CONTROL, "waiting"), "a").close()
    while not os.path.exists(os.path.join(CONTROL, "release")):
        time.sleep(0.05)


class StalledShare(fuse.Fuse):
    def getattr(self, path):
        if path != "/":
            hold()
            return -errno.ENOENT
        attributes = fuse.Stat()
        attributes.st_mode = stat.S_IFDIR | 0o755
        attributes.st_nlink = 2
        return attributes

    def readdir(self, path, offset):
        hold()
        for name in (".", ".."):
            yield fuse.Direntry(name)


share = StalledShare()
share.parse(errex=1)
share.multithreaded = True
share.main()
