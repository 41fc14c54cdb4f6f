#!/usr/bin/python3
"""A small FTP server for the transfer tests, on pyftpdlib.

Anonymous users may read and write in --dir; active mode is allowed. The
bound port is written to --ready-file once the server listens, so that the
tests can ask for port 0 and learn which port they got. A few options make
the server misbehave the way real servers do.

Run it with Debian's /usr/bin/python3, which has python3-pyftpdlib.
"""

import argparse
import logging
import os
import sys
import warnings

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True, help="folder the anonymous user sees")
    parser.add_argument("--port", type=int, default=0, help="port, 0 for any free one")
    parser.add_argument("--address", default="127.0.0.1", help="address to listen on")
    parser.add_argument("--ready-file", required=True,
                        help="where the bound port is written once the server listens")
    parser.add_argument("--refuse-login", action="store_true",
                        help="answer every log-in with 530")
    parser.add_argument("--rate", type=int, default=0,
                        help="bytes per second on data connections, 0 for no limit")
    parser.add_argument("--no-final-reply", action="store_true",
                        help="close the data connection but never send the reply that ends a transfer")
    parser.add_argument("--no-data-connection", action="store_true",
                        help="accept PORT but never open the data connection")
    parser.add_argument("--no-quit-reply", action="store_true",
                        help="never answer QUIT, nor close the connection for it")
    parser.add_argument("--events-file",
                        help="append a line 'open' or 'close' for each control connection")
    return parser.parse_args()


def main():
    args = parse_args()
    # The anonymous user may write: pyftpdlib warns about that, on purpose here.
    warnings.simplefilter("ignore")
    logging.basicConfig(level=logging.CRITICAL)
    logging.getLogger("pyftpdlib").setLevel(logging.CRITICAL)

    class Authorizer(DummyAuthorizer):
        def validate_authentication(self, username, password, handler):
            if args.refuse_login:
                raise AuthenticationFailed("Login refused.")
            super().validate_authentication(username, password, handler)

    authorizer = Authorizer()
    authorizer.add_anonymous(os.path.abspath(args.dir), perm="elradfmw")

    dtp_base = ThrottledDTPHandler if args.rate > 0 else DTPHandler

    class Dtp(dtp_base):
        read_limit = args.rate
        write_limit = args.rate

        def close(self):
            if args.no_final_reply:
                self._resp = None
            super().close()

    def record(event):
        if args.events_file:
            with open(args.events_file, "a") as f:
                f.write(event + "\n")

    class Handler(FTPHandler):
        # A refused log-in is answered at once: the tests need not wait.
        auth_failed_timeout = 0
        dtp_handler = Dtp

        def on_connect(self):
            record("open")

        def on_disconnect(self):
            record("close")

        def ftp_PORT(self, line):
            if args.no_data_connection:
                self.respond("200 PORT command successful.")
                return
            super().ftp_PORT(line)

        def ftp_QUIT(self, line):
            if not args.no_quit_reply:
                super().ftp_QUIT(line)

    Handler.authorizer = authorizer
    server = FTPServer((args.address, args.port), Handler)
    port = server.socket.getsockname()[1]
    # Written whole under another name first, so that a reader never sees half a number.
    temp = args.ready_file + ".part"
    with open(temp, "w") as f:
        f.write("%d\n" % port)
    os.replace(temp, args.ready_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
