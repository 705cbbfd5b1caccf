#!/usr/bin/python3
"""A mail server for the notes tests: listens on a free port of the address
in ZOR_SMTP_HOST (default 127.0.0.1), prints "PORT <n>" once it listens, and
writes every message it receives to the folder given, as <n>.eml with the
envelope in <n>.env (sender, recipients, "AUTH <login>", "TLS S|N"). Every
log-in attempt adds a line "<login> TLS S|N" to <folder>/auth.log.

  smtp_server.py <folder> <cert> <key> plain|starttls|offer|implicit [user password]

plain: no STARTTLS, AUTH offered in plain text; starttls: STARTTLS offered
and required before anything else; offer: STARTTLS offered, not required
(AUTH in plain text allowed too); implicit: TLS from the first byte.
"""
import os
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword, SMTP


class Guardar:
    def __init__(self, folder):
        self.folder = folder
        self.n = 0

    async def handle_DATA(self, server, session, envelope):
        self.n += 1
        base = os.path.join(self.folder, str(self.n))
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
            f.write("AUTH " + getattr(session, "zor_login", "-") + "\n")
            f.write("TLS " + ("S" if session.ssl is not None else "N") + "\n")
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.replace(base + ".eml.tmp", base + ".eml")
        return "250 OK"


def main():
    folder, cert, key, mode = sys.argv[1:5]
    creds = tuple(sys.argv[5:7]) if len(sys.argv) >= 7 else None
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(cert, key)

    def auth(server, session, envelope, mechanism, data):
        if isinstance(data, LoginPassword):
            with open(os.path.join(folder, "auth.log"), "a") as f:
                f.write(data.login.decode() + " TLS " + ("S" if session.ssl is not None else "N") + "\n")
        if not isinstance(data, LoginPassword) or creds is None:
            return AuthResult(success=False, handled=False)
        ok = (data.login.decode(), data.password.decode()) == creds
        if ok:
            session.zor_login = data.login.decode()
        return AuthResult(success=ok, handled=False)

    host = os.environ.get("ZOR_SMTP_HOST", "127.0.0.1")
    probe = socket.socket()
    probe.bind((host, 0))
    free = probe.getsockname()[1]
    probe.close()
    kwargs = dict(hostname=host, port=free, authenticator=auth,
                  auth_require_tls=(mode == "starttls"), auth_required=creds is not None)
    if mode == "starttls":
        kwargs.update(tls_context=ctx, require_starttls=True)
    elif mode == "offer":
        kwargs.update(tls_context=ctx, require_starttls=False)
    elif mode == "implicit":
        kwargs.update(server_kwargs={}, ssl_context=ctx)
    handler = Guardar(folder)

    class Ctl(Controller):
        def factory(self):
            return SMTP(self.handler, **self.SMTP_kwargs)

    smtp_kwargs = {k: kwargs.pop(k) for k in ("authenticator", "auth_require_tls", "auth_required") if k in kwargs}
    if "tls_context" in kwargs:
        smtp_kwargs["tls_context"] = kwargs.pop("tls_context")
        smtp_kwargs["require_starttls"] = kwargs.pop("require_starttls")
    kwargs.pop("server_kwargs", None)
    ctl = Ctl(handler, server_hostname="localhost", **kwargs, **smtp_kwargs)
    ctl.start()
    port = free
    print("PORT %d" % port, flush=True)
    try:
        sys.stdin.read()  # ends when the test closes our input
    finally:
        ctl.stop()


if __name__ == "__main__":
    main()
