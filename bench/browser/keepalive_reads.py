#!/usr/bin/python3
"""The peer of bench-browser-reads: a minimal keep-alive WebDriver client (http.client,
one connection, TCP_NODELAY) issuing the same commands against the same session.

    keepalive_reads.py BASE_URL SESSION_ID STATUS_ROUNDS < element references, one a line

Prints two lines: the mean milliseconds of one Status round trip, and of the three reads
(tag name, text, outerHTML) of one element."""
import http.client
import json
import socket
import sys
import time
import urllib.parse


def main():
    base, session, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    elements = [line.strip() for line in sys.stdin if line.strip()]
    url = urllib.parse.urlsplit(base)
    connection = http.client.HTTPConnection(url.hostname, url.port)
    connection.connect()
    connection.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    prefix = url.path.rstrip("/")

    def get(path):
        connection.request("GET", prefix + path, headers={"Accept": "application/json"})
        answer = connection.getresponse()
        value = json.loads(answer.read())["value"]
        if answer.status != 200:
            raise SystemExit("command failed: %s %s" % (path, value))
        return value

    start = time.perf_counter()
    for _ in range(rounds):
        get("/status")
    status_ms = (time.perf_counter() - start) * 1000 / rounds

    element_path = "/session/%s/element/" % urllib.parse.quote(session, safe="")
    start = time.perf_counter()
    for element in elements:
        path = element_path + urllib.parse.quote(element, safe="")
        get(path + "/name")
        get(path + "/text")
        get(path + "/property/outerHTML")
    element_ms = (time.perf_counter() - start) * 1000 / max(1, len(elements))
    print("%.4f" % status_ms)
    print("%.4f" % element_ms)


if __name__ == "__main__":
    main()
