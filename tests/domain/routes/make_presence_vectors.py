#!/usr/bin/env python3
"""Prints the signed presence messages as hex, laid out from the written
format rather than from the code under test: presence_messages_test.cpp
embeds what this prints. Run: python3 make_presence_vectors.py"""

import base64
import struct


def purpose(text):
    return text.encode("ascii") + b"\x00"


def ssh_string(text):
    data = text.encode("utf-8")
    return struct.pack(">I", len(data)) + data


def u16(value):
    return struct.pack(">H", value)


def u64(value):
    return struct.pack(">Q", value)


OBSERVED_AT_MS = 1767225600123
INSTALLATION_ID = "install-a"

iroh = (purpose("vessalink-iroh-presence-v1") + ssh_string(INSTALLATION_ID) + ssh_string("node-1")
        + ssh_string("ticket-xyz") + ssh_string("ep-7") + u64(OBSERVED_AT_MS))

epoch = base64.urlsafe_b64encode(b"epoch-17").decode("ascii").rstrip("=")
reachable = (purpose("vessalink-reachable-descriptor-v1") + ssh_string(INSTALLATION_ID) + ssh_string("2001:db9::1")
             + u16(50000) + ssh_string("app_auth_tcp_v1") + ssh_string("public_direct") + ssh_string(epoch)
             + u64(OBSERVED_AT_MS))

print("listener epoch:", epoch)
print("iroh:", iroh.hex())
print("reachable:", reachable.hex())
