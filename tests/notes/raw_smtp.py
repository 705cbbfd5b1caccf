#!/usr/bin/python3
"""A bare SMTP listener that records every byte a client sends: listens on a
free port of the address given, prints "PORT <n>", offers AUTH PLAIN and
LOGIN and never STARTTLS, accepts whatever log-in and message comes, and
appends what each connection sent to <record>. Ends when its input closes,
once every connection has ended.

  raw_smtp.py <address> <record>
"""
import socket
import sys
import threading


def serve(conn, record, lock):
    sent = bytearray()

    def reply(text):
        conn.sendall(text.encode() + b"\r\n")

    buf = b""
    in_data = False
    auth_login = 0
    reply("220 registro ESMTP")
    try:
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            sent += chunk
            buf += chunk
            while b"\r\n" in buf:
                line, buf = buf.split(b"\r\n", 1)
                if in_data:
                    if line == b".":
                        in_data = False
                        reply("250 recibido")
                    continue
                if auth_login:
                    auth_login -= 1
                    reply("334 UGFzc3dvcmQ6" if auth_login else "235 adelante")
                    continue
                cmd = line.upper()
                if cmd.startswith(b"EHLO"):
                    conn.sendall(b"250-registro\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 1000000\r\n")
                elif cmd.startswith(b"HELO"):
                    reply("250 registro")
                elif cmd.startswith(b"AUTH PLAIN"):
                    reply("235 adelante" if len(line.split()) > 2 else "334 ")
                elif cmd.startswith(b"AUTH LOGIN"):
                    auth_login = 2 if len(line.split()) <= 2 else 1
                    reply("334 VXNlcm5hbWU6" if auth_login == 2 else "334 UGFzc3dvcmQ6")
                elif cmd.startswith(b"MAIL") or cmd.startswith(b"RCPT") or cmd.startswith(b"RSET") or cmd.startswith(b"NOOP"):
                    reply("250 bien")
                elif cmd.startswith(b"DATA"):
                    in_data = True
                    reply("354 adelante")
                elif cmd.startswith(b"QUIT"):
                    reply("221 adios")
                    return
                elif cmd.startswith(b"STARTTLS"):
                    reply("502 no")
                elif line and not cmd.startswith(b"AUTH"):
                    # The data of an AUTH PLAIN sent after "334".
                    reply("235 adelante")
    finally:
        with lock:
            with open(record, "ab") as f:
                f.write(bytes(sent) + b"\n--- fin de la conexion ---\n")
        conn.close()


def main():
    address, record = sys.argv[1:3]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((address, 0))
    srv.listen(8)
    lock = threading.Lock()
    open(record, "wb").close()
    threads = []

    def accept():
        while True:
            try:
                conn, _ = srv.accept()
            except OSError:
                return
            t = threading.Thread(target=serve, args=(conn, record, lock), daemon=True)
            threads.append(t)
            t.start()

    threading.Thread(target=accept, daemon=True).start()
    print("PORT %d" % srv.getsockname()[1], flush=True)
    sys.stdin.read()
    srv.close()
    for t in list(threads):
        t.join(20)


if __name__ == "__main__":
    main()
