#!/usr/bin/env python3
"""Local servers for the veraPDF install tests, bound to 127.0.0.1 only.

  local_server.py https ROOT CERT KEY PORT_FILE LOG_FILE
      An HTTPS server of the files in ROOT. /files/NAME answers with the
      file and its length, /noclen/NAME without a length (the end of the
      body is the end of the connection), /short/NAME announces the whole
      length but closes after half of it, /redirect/NAME sends a 302 to
      /files/NAME. Every request line is appended to LOG_FILE.

  local_server.py proxy PORT_FILE LOG_FILE
      An HTTP proxy that accepts CONNECT to 127.0.0.1 only and relays the
      tunnel; every request line is appended to LOG_FILE.

The chosen port is written to PORT_FILE once the server listens. The test
that starts a server ends it by its process id.
"""

import http.server
import os
import select
import socket
import socketserver
import ssl
import sys


def append(log_file, line):
    with open(log_file, "a", encoding="utf-8") as log:
        log.write(line + "\n")


def announce(server, port_file):
    temporary = port_file + ".tmp"
    with open(temporary, "w", encoding="ascii") as out:
        out.write(str(server.server_address[1]))
    os.rename(temporary, port_file)


def https(root, cert, key, port_file, log_file):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            append(log_file, self.requestline)
            parts = self.path.split("/", 2)
            if len(parts) != 3:
                self.send_error(404)
                return
            mode, name = parts[1], os.path.basename(parts[2])
            if mode == "redirect":
                self.send_response(302)
                self.send_header("Location", "/files/" + name)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            try:
                with open(os.path.join(root, name), "rb") as source:
                    data = source.read()
            except OSError:
                self.send_error(404)
                return
            self.send_response(200)
            if mode == "noclen":
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data)
                self.close_connection = True
            elif mode == "short":
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    announce(server, port_file)
    server.serve_forever()


def proxy(port_file, log_file):
    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            line = self.rfile.readline(65536).decode("latin-1").strip()
            for _ in range(200):
                header = self.rfile.readline(65536)
                if header in (b"\r\n", b"\n", b""):
                    break
            append(log_file, line)
            fields = line.split(" ")
            host, _, port = fields[1].rpartition(":") if len(fields) == 3 else ("", "", "")
            if fields[0] != "CONNECT" or host != "127.0.0.1" or not port.isdigit():
                self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            upstream = socket.create_connection(("127.0.0.1", int(port)), timeout=30)
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            ends = [self.connection, upstream]
            try:
                while True:
                    ready, _, _ = select.select(ends, [], [], 30)
                    if not ready:
                        return
                    for end in ready:
                        data = end.recv(65536)
                        if not data:
                            return
                        (upstream if end is self.connection else self.connection).sendall(data)
            finally:
                upstream.close()

    class Server(socketserver.ThreadingTCPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", 0), Handler)
    announce(server, port_file)
    server.serve_forever()


def main():
    if len(sys.argv) == 7 and sys.argv[1] == "https":
        https(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "proxy":
        proxy(*sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
