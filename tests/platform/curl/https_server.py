#!/usr/bin/env python3
"""The local HTTPS server of the download tests.

Listens on 127.0.0.1 only, on a free port that it writes to --port-file, and stops by itself
after --max-requests requests, after --lifetime seconds, or once --stop-file exists. Each path
names one behaviour of a server; /headers sends back the request head as it arrived, and
/file/NAME the file NAME of --files. A second port, written after the first, accepts
connections and never says a word, not even in the TLS handshake.
"""
import argparse
import gzip
import os
import socket
import ssl
import threading
import time
import zlib


def head(status, reason, headers):
    lines = [f"HTTP/1.1 {status} {reason}"] + [f"{name}: {value}" for name, value in headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def simple(status, reason, body=b"", extra=()):
    headers = list(extra) + [("Content-Length", str(len(body))), ("Connection", "close")]
    return head(status, reason, headers) + body


def zeros(count, gzip_coded):
    """COUNT zero bytes, compressed a mebibyte at a time when gzip-coded, and the headers."""
    if not gzip_coded:
        return bytes(count), []
    compressor = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
    pieces = []
    while count > 0:
        piece = min(count, 1 << 20)
        pieces.append(compressor.compress(bytes(piece)))
        count -= piece
    pieces.append(compressor.flush())
    return b"".join(pieces), [("Content-Encoding", "gzip")]


def respond(connection, path, request, port, files):
    route, _, query = path.partition("?")
    parts = route.strip("/").split("/")
    if route == "/ok":
        connection.sendall(simple(200, "OK", b"hello"))
    elif route == "/missing":
        connection.sendall(simple(404, "Not Found", b"not here"))
    elif parts[0] == "redirect":
        # /redirect/N/STATUS: N redirects with STATUS, relative Locations, then 200.
        left, status = int(parts[1]), int(parts[2])
        if left == 0:
            connection.sendall(simple(200, "OK", b"arrived"))
        else:
            location = f"../{left - 1}/{status}"
            connection.sendall(simple(status, "Redirect", b"moved", [("Location", location)]))
    elif route == "/choice":
        connection.sendall(simple(300, "Multiple Choices", b"choices", [("Location", "/ok")]))
    elif route == "/no-location":
        connection.sendall(simple(302, "Found", b"stay"))
    elif route == "/to-plain-http":
        connection.sendall(simple(302, "Found", b"", [("Location", f"http://localhost:{port}/ok")]))
    elif route == "/gzip":
        body = gzip.compress(b"decoded body " * 5000)
        connection.sendall(simple(200, "OK", body, [("Content-Encoding", "gzip")]))
    elif route == "/coded":
        # /coded?CODING: gzip data under a gzip name, other bytes under any other.
        coding = query.replace("%20", " ")
        if coding.lower() in ("gzip", "x-gzip"):
            body = gzip.compress(b"decoded body " * 5000)
        else:
            body = b"left as it came"
        connection.sendall(simple(200, "OK", body, [("Content-Encoding", coding)]))
    elif route == "/gzip-cut":
        body = gzip.compress(b"decoded body " * 5000)[:-20]
        connection.sendall(simple(200, "OK", body, [("Content-Encoding", "gzip")]))
    elif route == "/gzip-empty":
        connection.sendall(simple(200, "OK", b"", [("Content-Encoding", "gzip")]))
    elif route == "/gzip-members":
        body = gzip.compress(b"first member, ") + gzip.compress(b"") + gzip.compress(b"second member")
        connection.sendall(simple(200, "OK", body, [("Content-Encoding", "gzip")]))
    elif route == "/gzip-trailing":
        body = gzip.compress(b"decoded body " * 5000) + b"not a gzip member"
        connection.sendall(simple(200, "OK", body, [("Content-Encoding", "gzip")]))
    elif route == "/gzip-zeros":
        body = gzip.compress(b"decoded body " * 5000) + bytes(20000)
        connection.sendall(simple(200, "OK", body, [("Content-Encoding", "gzip")]))
    elif route == "/zeros":
        # /zeros?COUNT or /zeros?COUNT&gzip: COUNT zero bytes, as they are or gzip-coded.
        count, _, coding = query.partition("&")
        body, extra = zeros(int(count), coding == "gzip")
        connection.sendall(simple(200, "OK", body, extra))
    elif route == "/large":
        body = bytes(i % 251 for i in range(300_000))
        connection.sendall(head(200, "OK", [("Transfer-Encoding", "chunked"), ("Connection", "close")]))
        for start in range(0, len(body), 7000):
            piece = body[start:start + 7000]
            connection.sendall(b"%x\r\n%s\r\n" % (len(piece), piece))
        connection.sendall(b"0\r\n\r\n")
    elif route == "/short":
        connection.sendall(head(200, "OK", [("Content-Length", "1000"), ("Connection", "close")]) + b"x" * 100)
    elif route == "/stall":
        # Half the body, a pause of `query` seconds, then the rest.
        connection.sendall(head(200, "OK", [("Content-Length", "20"), ("Connection", "close")]) + b"a" * 10)
        time.sleep(float(query or "3"))
        connection.sendall(b"b" * 10)
    elif route == "/bad-chunked":
        connection.sendall(head(200, "OK", [("Transfer-Encoding", "chunked"), ("Connection", "close")]) +
                           b"5\r\nhello\r\nzz\r\nworld\r\n0\r\n\r\n")
    elif route == "/headers":
        connection.sendall(simple(200, "OK", request))
    elif parts[0] == "file" and len(parts) == 2 and parts[1] in os.listdir(files):
        with open(os.path.join(files, parts[1]), "rb") as served:
            connection.sendall(simple(200, "OK", served.read()))
    else:
        connection.sendall(simple(500, "Unknown Route", route.encode()))


def serve(connection, context, port, files):
    try:
        with context.wrap_socket(connection, server_side=True) as tls:
            tls.settimeout(20)
            request = b""
            while b"\r\n\r\n" not in request:
                data = tls.recv(4096)
                if not data:
                    return
                request += data
            request = request.split(b"\r\n\r\n")[0] + b"\r\n\r\n"
            path = request.split(b" ")[1].decode()
            respond(tls, path, request, port, files)
    except (OSError, ssl.SSLError):
        pass  # a refused handshake or a client that went away


def hold_silently(listener):
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--stop-file", required=True)
    parser.add_argument("--max-requests", type=int, default=100)
    parser.add_argument("--lifetime", type=float, default=120)
    parser.add_argument("--files", default=os.path.dirname(os.path.abspath(__file__)))
    arguments = parser.parse_args()

    # Let go of the test program's output, so that nobody waits on it.
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(arguments.cert, arguments.key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    listener.settimeout(0.2)
    port = listener.getsockname()[1]
    silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    threading.Thread(target=hold_silently, args=(silent,), daemon=True).start()
    with open(arguments.port_file + ".tmp", "w") as out:
        out.write(f"{port} {silent.getsockname()[1]}")
    os.rename(arguments.port_file + ".tmp", arguments.port_file)

    deadline = time.monotonic() + arguments.lifetime
    served = 0
    while served < arguments.max_requests and time.monotonic() < deadline:
        if os.path.exists(arguments.stop_file):
            break
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            continue
        served += 1
        threading.Thread(target=serve, args=(connection, context, port, arguments.files), daemon=True).start()
    listener.close()
    time.sleep(0.5)  # lets the last answers go out
    os.unlink(arguments.port_file)


if __name__ == "__main__":
    main()
