#!/usr/bin/python3
"""A loopback FTP server for the exchange of documents files (tests and trying it by hand).

Serves one user from a folder on 127.0.0.1, with file names in Windows-1251 as the other
installations' clients send them. Needs Debian's python3-pyftpdlib.

  /usr/bin/python3 exchange/tests/ftp_server.py --port 2121 --root /tmp/ftp --user demo --password demo

The folders "out" and "in" are made in the root when missing. --listed-name NAME adds NAME to
every folder's name list (NLST) without a file behind it: a server that lists a name such as
"../x.xml" for the checks of untrusted names.
"""
import argparse
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=2121)
    parser.add_argument("--root", default=".")
    parser.add_argument("--user", default="demo")
    parser.add_argument("--password", default="demo")
    parser.add_argument("--listed-name", default=None)
    args = parser.parse_args()

    root = os.path.abspath(args.root)
    for folder in ("out", "in"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, root, perm="elradfmw")

    class Handler(FTPHandler):
        encoding = "cp1251"

        # The library decodes commands and encodes name lists as UTF-8 whatever the handler's
        # encoding: both are replaced.
        def decode(self, data):
            return data.decode(self.encoding, self.unicode_errors)

        def push(self, s):
            super(FTPHandler, self).push(s.encode(self.encoding, "replace"))

        def ftp_NLST(self, path):
            try:
                names = sorted(self.run_as_current_user(self.fs.listdir, path))
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return None
            if args.listed_name is not None:
                names.append(args.listed_name)
            data = "".join(n + "\r\n" for n in names).encode(self.encoding, "replace")
            self.push_dtp_data(data, cmd="NLST")
            return path

    Handler.authorizer = authorizer
    Handler.banner = "quillon test server"
    Handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", args.port), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
