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
import socket
import struct
import sys
import threading
import time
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
                        help="bytes per second on data connections, 0 for no limit; under "
                             "65536, a tenth of it at a time (a byte at a time under 10)")
    parser.add_argument("--no-final-reply", action="store_true",
                        help="close the data connection but never send the reply that ends a transfer")
    parser.add_argument("--no-data-connection", action="store_true",
                        help="accept PORT but never open the data connection")
    parser.add_argument("--no-quit-reply", action="store_true",
                        help="never answer QUIT, nor close the connection for it")
    parser.add_argument("--reset-after", type=int, metavar="BYTES",
                        help="once BYTES moved on a data connection, reset it and the control "
                             "connection (TCP RST)")
    parser.add_argument("--stall-after", type=int, metavar="BYTES",
                        help="once BYTES moved on a data connection, neither send nor read "
                             "on it any more, and keep both connections open")
    parser.add_argument("--raw", choices=["malformed", "overlong", "late-data"],
                        help="a server of raw sockets instead of pyftpdlib, that answers the "
                             "log-in with a malformed reply (999 and bytes that are no text), "
                             "or the transfer command with a reply line of 100000 characters, "
                             "or opens the data connection --late-data-delay seconds late")
    parser.add_argument("--late-data-delay", type=float, default=3.0,
                        help="seconds before the data connection opens with --raw late-data")
    parser.add_argument("--reply-delay", type=float, default=0, metavar="MS",
                        help="answer every command MS milliseconds late, like a server "
                             "a round trip away (the data connections keep their pace)")
    parser.add_argument("--delete", action="store_true",
                        help="let anonymous users remove files (DELE); refused by default")
    parser.add_argument("--events-file",
                        help="append a line 'open' or 'close' for each control connection, "
                             "and the name of each data connection command (PORT, EPSV, PASV)")
    parser.add_argument("--refuse-port", choices=["foreign", "unreachable"],
                        help="answer PORT as a server does when the announced address is not "
                             "the client's (501, what a NAT router leads to) or cannot be "
                             "reached (425)")
    parser.add_argument("--refuse-epsv", action="store_true",
                        help="answer EPSV with 500, as servers that know only PASV do")
    parser.add_argument("--passive-port", type=int, metavar="PORT",
                        help="announce PORT in the replies to EPSV and PASV without listening "
                             "there, as a server behind a firewall that keeps its ports shut")
    return parser.parse_args()


def write_ready_file(path, port):
    # Written whole under another name first, so that a reader never sees half a number.
    temp = path + ".part"
    with open(temp, "w") as f:
        f.write("%d\n" % port)
    os.replace(temp, path)


def raw_session(args, conn):
    """One control connection of the raw server: just enough FTP for libcurl."""
    def say(line):
        conn.sendall(line if isinstance(line, bytes) else line.encode("latin-1") + b"\r\n")

    data_address = None
    lines = conn.makefile("rb")
    say("220 Serveur de test")
    for raw in lines:
        words = raw.decode("latin-1").strip().split(" ", 1)
        command = words[0].upper()
        argument = words[1] if len(words) > 1 else ""
        if command == "USER":
            say("331 Mot de passe ?")
        elif command == "PASS":
            if args.raw == "malformed":
                say(b"999 \xff\xfe\x01\x7f r\xe9ponse hors norme\r\n")
            else:
                say("230 Bienvenue")
        elif command == "PWD":
            say('257 "/"')
        elif command == "TYPE":
            say("200 Type OK")
        elif command == "PORT":
            parts = argument.split(",")
            data_address = (".".join(parts[:4]), int(parts[4]) * 256 + int(parts[5]))
            say("200 PORT OK")
        elif command in ("RETR", "STOR"):
            if args.raw == "overlong":
                say("150 " + "x" * 100000)
                continue
            say("150 Ouverture de la connexion de données")
            time.sleep(args.late_data_delay)
            try:
                with socket.create_connection(data_address, timeout=10) as data:
                    if command == "RETR":
                        data.sendall(b"\0" * 65536)
                    else:
                        while data.recv(65536):
                            pass
                say("226 Transfert fini")
            except OSError:
                say("425 Connexion de données impossible")
        elif command == "QUIT":
            say("221 Au revoir")
            break
        else:
            say("502 Commande inconnue")


def raw_server(args):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.address, args.port))
    listener.listen(8)
    write_ready_file(args.ready_file, listener.getsockname()[1])

    def serve(conn):
        with conn:
            try:
                raw_session(args, conn)
            except OSError:
                pass

    try:
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()
    except KeyboardInterrupt:
        pass
    return 0


def main():
    args = parse_args()
    if args.raw:
        return raw_server(args)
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
    # What was uploaded stays, for the tests to compare, unless --delete.
    authorizer.add_anonymous(os.path.abspath(args.dir),
                             perm="elradfmw" if args.delete else "elrafmw")

    dtp_base = ThrottledDTPHandler if args.rate > 0 else DTPHandler

    fault_after = args.reset_after if args.reset_after is not None else args.stall_after

    class Dtp(dtp_base):
        read_limit = args.rate
        write_limit = args.rate
        # A slow rate goes in small steps, so that its bytes keep coming
        # rather than in a burst and a long silence.
        if 0 < args.rate < 65536:
            ac_in_buffer_size = ac_out_buffer_size = max(1, args.rate // 10)
        faulted = False

        def use_sendfile(self):
            # The faults count the bytes that send() moves, which sendfile bypasses.
            return fault_after is None and super().use_sendfile()

        def fault(self):
            if fault_after is None or self.faulted:
                return self.faulted
            if self.tot_bytes_sent + self.tot_bytes_received < fault_after:
                return False
            self.faulted = True
            if args.reset_after is not None:
                linger = struct.pack("ii", 1, 0)
                for channel in (self, self.cmd_channel):
                    try:
                        channel.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger)
                    except OSError:
                        pass
                self.cmd_channel.close()
            else:
                # Out of the event loop: nothing moves on it any more.
                self.del_channel()
            return True

        def send(self, data):
            if self.fault():
                return 0
            return super().send(data)

        def handle_read(self):
            if self.fault():
                return
            super().handle_read()
            self.fault()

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
            record("PORT")
            if args.refuse_port == "foreign":
                address = line.split(",")
                self.respond("501 Rejected data connection to foreign address %s:%d."
                             % (".".join(address[:4]), int(address[4]) * 256 + int(address[5])))
                return
            if args.refuse_port == "unreachable":
                self.respond("425 Can't connect to specified address.")
                return
            if args.no_data_connection:
                self.respond("200 PORT command successful.")
                return
            super().ftp_PORT(line)

        def ftp_EPSV(self, line):
            record("EPSV")
            if args.passive_port is not None:
                self.respond("229 Entering extended passive mode (|||%d|)." % args.passive_port)
                return
            if args.refuse_epsv:
                self.respond("500 Command \"EPSV\" not understood.")
                return
            super().ftp_EPSV(line)

        def ftp_PASV(self, line):
            record("PASV")
            if args.passive_port is not None:
                self.respond("227 Entering passive mode (127,0,0,1,%d,%d)."
                             % (args.passive_port // 256, args.passive_port % 256))
                return
            super().ftp_PASV(line)

        def ftp_QUIT(self, line):
            if not args.no_quit_reply:
                super().ftp_QUIT(line)

        def respond(self, resp, logfun=logging.debug):
            if args.reply_delay > 0:
                time.sleep(args.reply_delay / 1000)
            super().respond(resp, logfun)

    Handler.authorizer = authorizer
    server = FTPServer((args.address, args.port), Handler)
    write_ready_file(args.ready_file, server.socket.getsockname()[1])
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
