#!/usr/bin/env python3
"""korvo-dap driven as an editor drives it: a Debug Adapter Protocol client (standard library
only) over standard input and output, against a private q90ice with the demo program.

usage: dap_session_test.py KORVO_DAP DEMO_BUILD_DIR DEMO_SOURCE_DIR

Time-outs: $KORVO_DAP_TEST_TIMEOUT seconds per awaited message (default 20).
"""
import base64
import json
import os
import pathlib
import select
import socket
import subprocess
import sys
import tempfile
import time

TIMEOUT = float(os.environ.get("KORVO_DAP_TEST_TIMEOUT", "20"))


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


class Client:
    def __init__(self, program, env):
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        self.seq = 1
        self.buffer = b""
        self.events = []
        self.stderr = b""

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send_body(self, body):
        self.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def request(self, command, arguments=None):
        seq = self.seq
        self.seq += 1
        message = {"seq": seq, "type": "request", "command": command}
        if arguments is not None:
            message["arguments"] = arguments
        self.send_body(json.dumps(message).encode())
        return seq

    def read_message(self):
        deadline = time.monotonic() + TIMEOUT
        while True:
            end = self.buffer.find(b"\r\n\r\n")
            if end >= 0:
                header = self.buffer[:end].decode()
                length = None
                for line in header.split("\r\n"):
                    name, _, value = line.partition(":")
                    if name.strip().lower() == "content-length":
                        length = int(value)
                check(length is not None, "a message without Content-Length: %r" % header)
                if len(self.buffer) >= end + 4 + length:
                    body = self.buffer[end + 4:end + 4 + length]
                    self.buffer = self.buffer[end + 4 + length:]
                    return json.loads(body)
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("no message from korvo-dap within %.0f s" % TIMEOUT)
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise Failure("korvo-dap ended (status %s)" % self.proc.wait())
                self.buffer += chunk

    def response(self, seq):
        while True:
            m = self.read_message()
            if m.get("type") == "response" and m.get("request_seq") == seq:
                return m
            if m.get("type") == "event":
                self.events.append(m)

    def call(self, command, arguments=None, success=True):
        r = self.response(self.request(command, arguments))
        if success is not None:
            check(r["success"] == success,
                  "%s: success %s expected, got %s" % (command, success, r))
        return r

    def event(self, name):
        for i, e in enumerate(self.events):
            if e["event"] == name:
                return self.events.pop(i)
        while True:
            m = self.read_message()
            if m.get("type") == "event":
                if m["event"] == name:
                    return m
                self.events.append(m)

    def output_text(self):
        text = "".join(e["body"]["output"] for e in self.events if e["event"] == "output")
        self.events = [e for e in self.events if e["event"] != "output"]
        return text

    def finish(self, timeout=None):
        try:
            status = self.proc.wait(timeout=timeout or TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("korvo-dap did not end")
        self.stderr = self.proc.stderr.read()
        return status


def line_of(path, text):
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if line.strip().startswith(text):
            return number
    raise Failure("no line %r in %s" % (text, path))


def private_emulators(runtime, pid):
    """The device directories of the private q90ice of korvo-dap with pid (in the runtime
    directory, or in /tmp when a socket path there would be too long)."""
    prefix = "kcli-%08X-" % pid
    return [p for base in (runtime, pathlib.Path("/tmp")) for p in base.iterdir()
            if p.name.startswith(prefix)]


def top_frame(client):
    frames = client.call("stackTrace", {"threadId": 1})["body"]["stackFrames"]
    return frames[0], frames


def session(program, demo, sources, runtime, env):
    client = Client(program, env)
    caps = client.call("initialize", {"adapterID": "korvo", "linesStartAt1": True,
                                      "supportsInvalidatedEvent": False})["body"]
    check(caps["supportsConfigurationDoneRequest"] and caps["supportsDisassembleRequest"],
          "capabilities: %s" % caps)
    check(not caps["supportsConditionalBreakpoints"], "conditions are not offered")

    # Garbage and unknown requests get error responses; the adapter goes on.
    client.send_body(b"{not json")
    m = client.read_message()
    check(m["type"] == "response" and not m["success"], "malformed JSON: %s" % m)
    client.send_body(b"[1, 2]")
    check(not client.read_message()["success"], "a JSON array is no request")
    client.call("frobnicate", {}, success=False)
    check("launch" in client.call("stackTrace", {"threadId": 1}, success=False)["message"],
          "a request before launch names the way out")

    client.call("launch", {"program": str(demo / "demo.hex"), "cwd": str(sources),
                           "sim": True, "stopOnEntry": True})
    client.event("initialized")
    check(len(private_emulators(runtime, client.proc.pid)) == 1, "one private q90ice runs")

    demo_asm = sources / "demo.asm"
    label_line = line_of(demo_asm, "on_tick:")
    bp = client.call("setBreakpoints", {"source": {"path": str(demo_asm)},
                                        "breakpoints": [{"line": label_line}, {"line": 1}]})
    on_tick, comment = bp["body"]["breakpoints"]
    # A label line holds no code: the breakpoint moves to the next line that does.
    check(on_tick["verified"] and on_tick["line"] == label_line + 1, "moved: %s" % on_tick)
    check(not comment["verified"] or comment["line"] > 1, "line 1 is a comment: %s" % comment)
    fb = client.call("setFunctionBreakpoints", {"breakpoints": [{"name": "no_such_label"}]})
    check(not fb["body"]["breakpoints"][0]["verified"], "unknown label")
    client.call("setBreakpoints", {"source": {"path": str(demo_asm)},
                                   "breakpoints": [{"line": label_line}]})
    client.call("configurationDone")
    stop = client.event("stopped")["body"]
    check(stop["reason"] == "entry", "stop on entry: %s" % stop)
    frame, _ = top_frame(client)
    check(frame["name"] == "reset" and frame["line"] > 0, "entry frame: %s" % frame)

    client.call("continue", {"threadId": 1})
    stop = client.event("stopped")["body"]
    check(stop["reason"] == "breakpoint", "breakpoint stop: %s" % stop)
    frame, frames = top_frame(client)
    check(frame["line"] == label_line + 1 and frame["source"]["path"] == str(demo_asm),
          "stopped at the breakpoint's line: %s" % frame)
    check(frame["name"].startswith("on_tick"), "routine name: %s" % frame)
    check(len(frames) == 2, "one return level below on_tick: %s" % frames)

    scopes = client.call("scopes", {"frameId": 0})["body"]["scopes"]
    registers = client.call("variables", {"variablesReference": scopes[0]["variablesReference"]})
    regs = {v["name"]: v["value"] for v in registers["body"]["variables"]}
    check(int(regs["PC"], 16) == int(frame["instructionPointerReference"], 16),
          "PC register and frame agree: %s" % regs)
    check(regs["SP"] == "0x1", "SP counts one level: %s" % regs)
    check(int(regs["IC"], 16) & 0x3 == 0x3, "the MCU's own registers: the timer runs: %s" % regs)

    # Step over lines down to the call of lookup_digit, then over it.
    call_line = line_of(demo_asm, "BML     lookup_digit")
    for _ in range(10):
        if frame["line"] == call_line:
            break
        client.call("next", {"threadId": 1})
        check(client.event("stopped")["body"]["reason"] == "step", "a step stops as a step")
        frame, _ = top_frame(client)
    check(frame["line"] == call_line, "reached the call line: %s" % frame)
    client.call("next", {"threadId": 1})
    client.event("stopped")
    frame, _ = top_frame(client)
    check(frame["line"] == call_line + 1 and frame["name"].startswith("on_tick"),
          "over the call: %s" % frame)

    # Into a call and out again.
    add_line = line_of(demo_asm, "BML     add_digit")
    while frame["line"] != add_line:
        client.call("next", {"threadId": 1})
        client.event("stopped")
        frame, _ = top_frame(client)
    client.call("stepIn", {"threadId": 1})
    client.event("stopped")
    frame, frames = top_frame(client)
    check(frame["name"] == "add_digit" and len(frames) == 3, "inside add_digit: %s" % frames)
    client.call("stepOut", {"threadId": 1})
    client.event("stopped")
    frame, frames = top_frame(client)
    check(frame["name"].startswith("on_tick") and frame["line"] == add_line + 1,
          "back after the call: %s" % frame)

    # Symbols: hover, memory, writes.
    ticks = client.call("evaluate", {"expression": "TICKS", "context": "hover"})["body"]
    check(ticks["memoryReference"] == "ram:0x010", "TICKS is at 0x010: %s" % ticks)
    memory = client.call("readMemory", {"memoryReference": ticks["memoryReference"],
                                        "count": 2})["body"]
    check(base64.b64decode(memory["data"])[0] == int(ticks["result"], 16),
          "hover and memory agree: %s %s" % (ticks, memory))
    client.call("writeMemory", {"memoryReference": "ram:0x010",
                                "data": base64.b64encode(bytes([7])).decode()})
    check(client.call("evaluate", {"expression": "TICKS", "context": "watch"})["body"]
          ["result"] == "0x7", "the written nibble reads back")
    client.call("writeMemory", {"memoryReference": "ram:0x010",
                                "data": base64.b64encode(bytes([16])).decode()}, success=False)
    ram = next(s for s in scopes if s["name"] == "RAM")["variablesReference"]
    client.call("setVariable", {"variablesReference": ram, "name": "SUM_LO", "value": "0C"})
    values = {v["name"]: v["value"]
              for v in client.call("variables", {"variablesReference": ram})["body"]["variables"]}
    check(values["SUM_LO"] == "0xC" and values["TICKS"] == "0x7", "RAM scope: %s" % values)
    bits = next(s for s in scopes if s["name"] == "Bits")["variablesReference"]
    names = [v["name"] for v in client.call("variables", {"variablesReference": bits})
             ["body"]["variables"]]
    check({"TICKED", "WRAPPED", "CARRY_OUT"} <= set(names), "bit symbols: %s" % names)
    label = client.call("evaluate", {"expression": "lookup_digit", "context": "watch"})["body"]
    check(label["result"].startswith("0x300"), "a label evaluates to its address: %s" % label)
    client.call("evaluate", {"expression": "no_such_symbol", "context": "watch"}, success=False)
    client.call("setBreakpoints", {"source": {"path": str(demo_asm)},
                                   "breakpoints": [{"line": "ten"}]}, success=False)
    whole = client.call("readMemory", {"memoryReference": "ram:0x000", "count": 1 << 30})["body"]
    check(len(base64.b64decode(whole["data"])) == 0x340,
          "a read ends with the RAM: %d" % len(base64.b64decode(whole["data"])))

    # The disassembly at the PC names the instruction and its source line.
    pc = frame["instructionPointerReference"]
    instructions = client.call("disassemble", {"memoryReference": pc, "instructionCount": 3})[
        "body"]["instructions"]
    check(len(instructions) == 3 and instructions[0]["address"] == pc and
          instructions[0]["instruction"].startswith("RT") and
          instructions[0]["line"] == add_line + 1, "disassembly: %s" % instructions[0])
    rom = client.call("readMemory", {"memoryReference": "0x0300", "count": 2})["body"]
    check(base64.b64decode(rom["data"]) != b"\0\0", "a ROM word reads: %s" % rom)

    # The command language in the REPL; its output comes as output events.
    client.output_text()
    client.call("evaluate", {"expression": "express 2+3", "context": "repl"})
    check("5" in client.output_text(), "express printed its value")
    client.call("evaluate", {"expression": "nonsense_command", "context": "repl"},
                success=False)

    sources_loaded = client.call("loadedSources")["body"]["sources"]
    check({"demo.asm", "tables.asm"} <= {s["name"] for s in sources_loaded},
          "loaded sources: %s" % sources_loaded)

    # A breakpoint by address; a hit count only where the pass counter can serve it.
    ib = client.call("setInstructionBreakpoints",
                     {"breakpoints": [{"instructionReference": "0x0300"},
                                      {"instructionReference": "ram:0x010"}]})["body"]
    check(ib["breakpoints"][0]["verified"] and not ib["breakpoints"][1]["verified"],
          "instruction breakpoints: %s" % ib)
    hit = client.call("setBreakpoints", {"source": {"path": str(demo_asm)},
                                         "breakpoints": [{"line": label_line,
                                                          "hitCondition": "2"}]})["body"]
    check(not hit["breakpoints"][0]["verified"] and "single" in hit["breakpoints"][0]["message"],
          "a hit count beside another breakpoint: %s" % hit)
    client.call("setInstructionBreakpoints", {"breakpoints": []})
    hit = client.call("setBreakpoints", {"source": {"path": str(demo_asm)},
                                         "breakpoints": [{"line": label_line,
                                                          "hitCondition": "2"}]})["body"]
    check(hit["breakpoints"][0]["verified"], "a lone hit count: %s" % hit)
    bad = client.call("setBreakpoints", {"source": {"path": str(demo_asm)},
                                         "breakpoints": [{"line": label_line,
                                                          "hitCondition": "> x"}]})["body"]
    check(not bad["breakpoints"][0]["verified"], "an unreadable hit condition: %s" % bad)
    client.call("setBreakpoints", {"source": {"path": str(demo_asm)},
                                   "breakpoints": [{"line": label_line, "hitCondition": "2"}]})
    ticks_before = int(client.call("evaluate", {"expression": "TICKS"})["body"]["result"], 16)
    client.call("continue", {"threadId": 1})
    stop = client.event("stopped")["body"]
    frame, _ = top_frame(client)
    check(stop["reason"] == "breakpoint" and frame["line"] == label_line + 1,
          "stopped by the pass counter: %s %s" % (stop, frame))
    ticks_after = int(client.call("evaluate", {"expression": "TICKS"})["body"]["result"], 16)
    check((ticks_after - ticks_before) % 16 >= 2, "two passes, two ticks at least: %d -> %d"
          % (ticks_before, ticks_after))

    # While the target runs, requests that need it stopped are refused; pause stops it.
    client.call("setBreakpoints", {"source": {"path": str(demo_asm)}, "breakpoints": []})
    client.call("continue", {"threadId": 1})
    refused = client.call("stackTrace", {"threadId": 1}, success=False)
    check("running" in refused["message"], "refused while running: %s" % refused)
    client.call("variables", {"variablesReference": 1}, success=False)
    client.call("pause", {"threadId": 1})
    check(client.event("stopped")["body"]["reason"] == "pause", "paused")

    # The MCU's abnormal state stops a run as an exception: a routine that calls itself
    # overflows the stack, and the hardware break mode breaks on that.
    for line in ("fill 150,150,150", "hardwarebreak MODE, SO", "breakmode hard"):
        client.call("evaluate", {"expression": line, "context": "repl"})
    client.call("setVariable", {"variablesReference": scopes[0]["variablesReference"],
                                "name": "PC", "value": "150"})
    client.call("continue", {"threadId": 1})
    stop = client.event("stopped")["body"]
    check(stop["reason"] == "exception" and "Stack overflow" in stop["description"],
          "a stack overflow: %s" % stop)

    client.call("disconnect", {"terminateDebuggee": True})
    check(client.finish() == 0, "korvo-dap ends with 0 after disconnect")
    check(not private_emulators(runtime, client.proc.pid), "the private q90ice is gone")


def attached(program, demo, sources, runtime, env):
    """attach to an emulator that runs on its own: symbols only, and the emulator stays."""
    devices = runtime / "devices"
    devices.mkdir()
    env = dict(env, KORVO_USB_DIR=str(devices))
    q90ice = os.path.join(os.path.dirname(program), "q90ice")
    ice = subprocess.Popen([q90ice, "--serial", "DAPTEST1", "--mcu", "Q90A20"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=env)
    try:
        deadline = time.monotonic() + TIMEOUT
        while not any(devices.iterdir()) and time.monotonic() < deadline:
            time.sleep(0.05)
        client = Client(program, env)
        client.call("initialize", {"adapterID": "korvo"})
        client.call("attach", {"serial": "DAPTEST1", "program": str(demo / "demo.hex"),
                               "cwd": str(sources)})
        client.event("initialized")
        check(not private_emulators(runtime, client.proc.pid), "attach starts no q90ice")
        client.call("configurationDone")
        check(client.event("stopped")["body"]["reason"] == "entry", "attached to a stopped target")
        label = client.call("evaluate", {"expression": "on_tick", "context": "watch"})["body"]
        check(label["result"].startswith("0x"), "the symbols are there: %s" % label)
        client.call("disconnect", {})
        check(client.finish() == 0, "korvo-dap ends after the disconnect")
        check(ice.poll() is None, "the attached emulator runs on")
    finally:
        ice.terminate()
        ice.wait(timeout=TIMEOUT)


def over_port(program, env):
    """--port: one client on the loopback interface."""
    proc = subprocess.Popen([program, "--port", "0"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    try:
        line = proc.stderr.readline().decode()
        check("127.0.0.1:" in line, "names its port: %r" % line)
        port = int(line.rsplit(":", 1)[1])
        sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        stream = sock.makefile("rwb", buffering=0)
        body = json.dumps({"seq": 1, "type": "request", "command": "initialize",
                           "arguments": {}}).encode()
        stream.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        header = b""
        while not header.endswith(b"\r\n\r\n"):
            header += stream.read(1)
        length = int(header.split(b":")[1])
        reply = json.loads(stream.read(length))
        check(reply["success"] and reply["command"] == "initialize", "reply: %s" % reply)
        body = json.dumps({"seq": 2, "type": "request", "command": "disconnect"}).encode()
        stream.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        sock.close()
        check(proc.wait(timeout=TIMEOUT) == 0, "ends after the disconnect")
    finally:
        if proc.poll() is None:
            proc.kill()


def broken_inputs(program, demo, sources, runtime, env):
    # The input ending without a disconnect still stops the private q90ice.
    client = Client(program, env)
    client.call("initialize", {"adapterID": "korvo"})
    client.call("launch", {"program": str(demo / "demo.hex"), "cwd": str(sources)})
    client.proc.stdin.close()
    check(client.finish() == 0, "end of input: status 0")
    check(not private_emulators(runtime, client.proc.pid), "q90ice stopped at the end of input")

    # `quit` in the debug console, answered on its next line, ends the session.
    client = Client(program, env)
    client.call("initialize", {"adapterID": "korvo"})
    client.call("launch", {"program": str(demo / "demo.hex"), "cwd": str(sources)})
    client.call("evaluate", {"expression": "quit", "context": "repl"})
    check("exit ?" in client.output_text(), "quit asks first")
    client.call("evaluate", {"expression": "quit\nn", "context": "repl"})
    client.call("evaluate", {"expression": "quit\ny", "context": "repl"})
    client.event("terminated")
    check(client.finish() == 0, "quit: status 0")
    check(not private_emulators(runtime, client.proc.pid), "q90ice stopped after quit")

    cases = [
        (b"Content-Length: 99999999999999\r\n\r\n{}", 1),   # far beyond the body limit
        (b"Content-Length: 40\r\n\r\n{\"seq\":1", 0),       # cut short by the end of input
        (b"Content-Length: x\r\n\r\n", 1),
        (b"A" * 100000, 1),                                  # a header without end
    ]
    for data, status in cases:
        client = Client(program, env)
        try:
            client.send_raw(data)
            client.proc.stdin.close()
        except BrokenPipeError:
            pass  # the adapter gave up on the input before all of it was written
        got = client.finish()
        check(got == status, "input %r...: status %s, expected %s (%s)"
              % (data[:30], got, status, client.stderr))


def main():
    program = os.path.abspath(sys.argv[1])
    demo, sources = pathlib.Path(sys.argv[2]).resolve(), pathlib.Path(sys.argv[3]).resolve()
    with tempfile.TemporaryDirectory() as tmp:
        runtime = pathlib.Path(tmp) / "run"
        runtime.mkdir(mode=0o700)
        env = dict(os.environ)
        env.update({"KORVO_INI": str(pathlib.Path(tmp) / "korvo.ini"),
                    "XDG_RUNTIME_DIR": str(runtime), "XDG_CONFIG_HOME": tmp,
                    "HOME": tmp})
        try:
            session(program, demo, sources, runtime, env)
            attached(program, demo, sources, runtime, env)
            over_port(program, env)
            broken_inputs(program, demo, sources, runtime, env)
        except Failure as failure:
            print("FAILED: %s" % failure)
            return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
