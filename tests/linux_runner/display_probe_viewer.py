#!/usr/bin/python3
"""A display viewer written from the wire format alone, as another device's
viewer would be: it connects to the given port (an SSH forward of the
program's display port), shakes hands, asks for a headless desktop and
checks what comes back against the desktop itself.

Usage: display_probe_viewer.py <forwarded port> <display port> <work dir> <screens dir> <home>
Prints one PASS line per step; exits non-zero with a FAIL line.
"""
import json
import os
import socket
import struct
import subprocess
import sys
import time

WIDTH, HEIGHT = 1280, 800


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class Viewer:
    def __init__(self, port):
        deadline = time.time() + 20
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError as error:
                if time.time() > deadline:
                    fail("could not connect to the forwarded display port: %s" % error)
                time.sleep(0.2)
        self.buffer = b""
        self.errors = []

    def send(self, message):
        body = b"\x00" + json.dumps(message).encode("utf-8")
        self.sock.sendall(struct.pack("<I", len(body)) + body)

    def _fill(self, count, deadline):
        while len(self.buffer) < count:
            left = deadline - time.time()
            if left <= 0:
                return False
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(1 << 20)
            except socket.timeout:
                return False
            if not chunk:
                raise EOFError("the host closed the stream")
            self.buffer += chunk
        return True

    # (type, payload), or None when nothing whole came in time.
    def frame(self, timeout):
        deadline = time.time() + timeout
        if not self._fill(4, deadline):
            return None
        (length,) = struct.unpack("<I", self.buffer[:4])
        if not self._fill(4 + length, deadline):
            return None
        body = self.buffer[4:4 + length]
        self.buffer = self.buffer[4 + length:]
        return body[0], body[1:]

    def control(self, op, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            got = self.frame(deadline - time.time())
            if got is None:
                break
            kind, payload = got
            if kind != 0:
                continue
            message = json.loads(payload.decode("utf-8"))
            if message.get("op") == "error":
                self.errors.append(message)
            if message.get("op") == op:
                return message
        fail("no %s within %d s (errors: %s)" % (op, timeout, self.errors))

    # The access units of whole video frames and of chunked ones, as (key, bytes).
    def video(self, timeout):
        deadline = time.time() + timeout
        pending = b""
        while time.time() < deadline:
            got = self.frame(deadline - time.time())
            if got is None:
                return
            kind, payload = got
            if kind == 1 and len(payload) >= 9:
                yield bool(payload[0] & 1), payload[9:]
            elif kind == 3 and len(payload) >= 12:
                pending += payload[11:]
                if not payload[0] & 2:
                    yield bool(payload[0] & 1), pending
                    pending = b""


def headless_display():
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as source:
                arguments = source.read().split(b"\0")
        except OSError:
            continue
        if arguments and arguments[0].endswith(b"Xvfb") and b"-auth" in arguments:
            auth = arguments[arguments.index(b"-auth") + 1]
            # This run's program keeps its authority file in its runtime folder.
            if auth.startswith(os.environ.get("XDG_RUNTIME_DIR", "/nonexistent").encode() + b"/vessalink/"):
                return arguments[1].decode()
    return None


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, timeout=60, **kwargs)


def decode_key_frame(access_unit, work, screens):
    stream = os.path.join(work, "key-frame.h264")
    with open(stream, "wb") as target:
        target.write(access_unit)
    raw = os.path.join(work, "key-frame.rgb")
    decode = ["gst-launch-1.0", "-q", "filesrc", "location=" + stream, "!", "h264parse", "!", "avdec_h264", "!",
              "videoconvert", "!"]
    run(decode + ["pngenc", "!", "filesink", "location=" + os.path.join(screens, "first-key-frame.png")])
    run(decode + ["video/x-raw,format=RGB", "!", "filesink", "location=" + raw])
    with open(raw, "rb") as source:
        pixels = source.read()
    if len(pixels) != WIDTH * HEIGHT * 3:
        fail("the key frame decoded to %d bytes, not %dx%d RGB" % (len(pixels), WIDTH, HEIGHT))
    return pixels


def grab(display, work):
    image = os.path.join(work, "headless.xwd")
    run(["xwd", "-root", "-silent", "-display", display, "-out", image])
    with open(image, "rb") as source:
        data = source.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, depth, width, height = fields[0], fields[3], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks, colours = fields[14:17], fields[19]
    if bits_per_pixel != 32 or depth != 24:
        fail("the headless display's grab is %d bits per pixel at depth %d" % (bits_per_pixel, depth))
    start = header_size + colours * 12
    order = "<" if byte_order == 0 else ">"
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]

    def pixel(x, y):
        (value,) = struct.unpack_from(order + "I", data, start + y * bytes_per_line + x * 4)
        return tuple((value & mask) >> shift for mask, shift in zip(masks, shifts))

    return width, height, pixel


def compare(frame, width, height, pixel):
    if (width, height) != (WIDTH, HEIGHT):
        fail("the headless display is %dx%d, not %dx%d" % (width, height, WIDTH, HEIGHT))
    total, close, count = 0, 0, 0
    for y in range(0, HEIGHT, 4):
        for x in range(0, WIDTH, 4):
            offset = (y * WIDTH + x) * 3
            decoded = frame[offset:offset + 3]
            grabbed = pixel(x, y)
            difference = max(abs(a - b) for a, b in zip(decoded, grabbed))
            total += difference
            close += difference <= 48
            count += 1
    return total / count, close / count


def xterm_geometry(display):
    environment = dict(os.environ, DISPLAY=display)
    for _ in range(100):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "xterm"], env=environment,
                               capture_output=True, text=True)
        windows = found.stdout.split()
        if windows:
            shell = run(["xdotool", "getwindowgeometry", "--shell", windows[0]], env=environment, text=True).stdout
            values = dict(line.split("=", 1) for line in shell.split())
            return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])
        time.sleep(0.1)
    tree = subprocess.run(["xwininfo", "-root", "-children"], env=environment, capture_output=True, text=True)
    terminals = subprocess.run(["pgrep", "-a", "xterm"], capture_output=True, text=True)
    fail("no xterm on the headless display %s (windows: %s %s; processes: %s)"
         % (display, tree.stdout[-600:], tree.stderr[-300:], terminals.stdout.strip()))


def pointer(display):
    out = run(["xdotool", "getmouselocation", "--shell"], env=dict(os.environ, DISPLAY=display), text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"])


# The characters of a US keyboard's upper level, typed with Shift held.
SHIFTED = set('~!@#$%^&*()_+{}|:"<>?') | set("ABCDEFGHIJKLMNOPQRSTUVWXYZ")


def type_line(viewer, line):
    for character in line:
        if character == " ":
            viewer.send({"op": "key", "k": "space"})
        elif character in SHIFTED:
            viewer.send({"op": "key", "k": character, "mods": ["shift"]})
        else:
            viewer.send({"op": "key", "k": character})
    viewer.send({"op": "key", "k": "enter"})


OTHER_USER = r"""
import json, socket, struct, sys
sock = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=10)
body = b"\x00" + json.dumps({"op": "hello", "proto": 2, "capabilities": []}).encode()
try:
    sock.sendall(struct.pack("<I", len(body)) + body)
    received = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            break
        received += chunk
except socket.timeout:
    print("still open")
    sys.exit(2)
except OSError:
    received = b""
print("ended after %d bytes" % len(received))
sys.exit(0 if not received else 3)
"""


def main():
    forwarded, display_port, work, screens, home = sys.argv[1:6]
    viewer = Viewer(int(forwarded))
    viewer.send({"op": "hello", "proto": 2, "capabilities": []})
    viewer.send({"op": "displays"})
    viewer.control("stateSync", 20)
    displays = viewer.control("displays", 20)
    if displays.get("supported") is not True:
        fail("displays says the host cannot share: %s" % displays)
    monitors = displays.get("displays") or []
    if not any(entry.get("pixelWidth") == 1920 and entry.get("pixelHeight") == 1080 for entry in monitors):
        fail("displays does not list the test display's 1920x1080 monitor: %s" % monitors)
    print("PASS: hello is answered by stateSync, displays lists the monitor", flush=True)

    viewer.send({"op": "create", "mode": "virtual", "w": WIDTH, "h": HEIGHT, "scale": 1, "fps": 30,
                 "bitrate": 6000000})
    ready = viewer.control("ready", 60)
    if (ready.get("w"), ready.get("h")) != (WIDTH, HEIGHT):
        fail("ready names another size: %s" % ready)
    print("PASS: a virtual create is answered by ready", flush=True)

    display = headless_display()
    if display is None:
        fail("no headless X server with its own authority file is running")
    # Openbox and the terminal come up after the server; a frame of the
    # finished desktop is the one to compare.
    xterm_geometry(display)
    time.sleep(1.5)
    # The host answers a key-frame request with its cached key frame first
    # (the same bytes again) and then with the encoder's new one.
    seen = set()
    for key, access_unit in viewer.video(0.5):
        if key:
            seen.add(access_unit)
    viewer.send({"op": "keyframe"})
    key_frame = None
    for key, access_unit in viewer.video(30):
        if key and access_unit not in seen:
            key_frame = access_unit
            break
        if key:
            seen.add(access_unit)
    if key_frame is None:
        fail("no key frame arrived after the keyframe request")
    frame = decode_key_frame(key_frame, work, screens)
    colours = len({frame[i:i + 3] for i in range(0, len(frame), 3)})
    if colours <= 50:
        fail("the key frame holds only %d colours" % colours)
    mean, close = compare(frame, *grab(display, work))
    if mean > 12 or close < 0.97:
        fail("the key frame does not match the headless display: mean difference %.1f, %.1f %% close"
             % (mean, close * 100))
    print("PASS: the key frame (%d colours) matches a grab of %s (mean difference %.1f)" % (colours, display, mean),
          flush=True)

    x, y, width, height = xterm_geometry(display)
    target = (x + width // 2, y + height // 2)
    viewer.send({"op": "input", "kind": "click", "x": (target[0] + 0.5) / WIDTH, "y": (target[1] + 0.5) / HEIGHT})
    deadline = time.time() + 10
    while time.time() < deadline:
        at = pointer(display)
        if abs(at[0] - target[0]) <= 1 and abs(at[1] - target[1]) <= 1:
            break
        time.sleep(0.1)
    else:
        fail("the click left the pointer at %s, not %s" % (pointer(display), target))
    print("PASS: a click on the xterm puts the pointer at %s" % (target,), flush=True)

    proof = os.path.join(home, "vd-host-proof")
    type_line(viewer, "echo host-ok > ~/vd-host-proof")
    deadline = time.time() + 15
    while time.time() < deadline:
        if os.path.exists(proof) and open(proof).read().strip() == "host-ok":
            break
        time.sleep(0.2)
    else:
        fail("the typed command wrote no %s" % proof)
    print("PASS: keys typed into the xterm wrote %s" % proof, flush=True)

    other = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", sys.executable, "-c",
                              OTHER_USER, display_port], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    frames = sum(1 for _ in viewer.video(3))
    try:
        out, _ = other.communicate(timeout=15)
    except subprocess.TimeoutExpired:
        other.kill()
        fail("the other user's connection was still open after 15 s")
    if other.returncode != 0:
        fail("the other user's connection: %s" % out.strip())
    after = sum(1 for _ in viewer.video(2))
    if frames < 30 or after < 20:
        fail("the viewer stopped streaming while another user connected (%d, then %d frames)" % (frames, after))
    print("PASS: another user's connection %s; the viewer kept streaming (%d frames)" % (out.strip(), frames + after),
          flush=True)


if __name__ == "__main__":
    try:
        main()
    except EOFError as error:
        fail(str(error))
    except subprocess.CalledProcessError as error:
        fail("%s failed: %s" % (" ".join(error.cmd[:3]), error.stderr.decode(errors="replace")[-400:]))
