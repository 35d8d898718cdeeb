"""Just enough WebDriver BiDi for the page's tests in Firefox, which speaks
it on its remote debugging port and has no driver in Debian: a command and
its answer over one websocket, and the events of the modules subscribed
to, kept in order until asked for."""
import json
import time

import websocket


class BiDiError(AssertionError):
    """The browser refused a command, or a script it ran threw."""


def to_local(value):
    """A Python value as BiDi's LocalValue, for a script's arguments."""
    if value is None:
        return {"type": "null"}
    if isinstance(value, bool):
        return {"type": "boolean", "value": value}
    if isinstance(value, (int, float)):
        return {"type": "number", "value": value}
    if isinstance(value, str):
        return {"type": "string", "value": value}
    if isinstance(value, (list, tuple)):
        return {"type": "array", "value": [to_local(v) for v in value]}
    if isinstance(value, dict):
        return {"type": "object", "value": [[str(k), to_local(v)] for k, v in value.items()]}
    raise TypeError("no BiDi value for %r" % (value,))


SPECIAL_NUMBERS = {"NaN": float("nan"), "-0": -0.0, "Infinity": float("inf"), "-Infinity": float("-inf")}


def from_remote(remote):
    """A script's result, BiDi's RemoteValue, as WebDriver classic gives it:
    arrays as lists, objects as dicts, undefined as None."""
    kind, value = remote["type"], remote.get("value")
    if kind in ("undefined", "null"):
        return None
    if kind == "number":
        return SPECIAL_NUMBERS.get(value, value) if isinstance(value, str) else value
    if kind in ("string", "boolean"):
        return value
    if kind in ("array", "set"):
        return [from_remote(v) for v in value]
    if kind in ("object", "map"):
        return {k if isinstance(k, str) else from_remote(k): from_remote(v) for k, v in value}
    return remote  # a node, a window, a function: nothing the tests read


class Session:
    """One BiDi session of the browser listening at `url`
    (ws://HOST:PORT/session), its first tab its only one."""

    def __init__(self, url, limit=30.0):
        self.ws = websocket.create_connection(url, timeout=limit, suppress_origin=True)
        self.last_id = 0
        self.events = []
        self.command("session.new", {"capabilities": {}})
        contexts = self.command("browsingContext.getTree", {"maxDepth": 0})["contexts"]
        self.context = contexts[0]["context"]

    def command(self, method, params=None, limit=60.0):
        """The command's result; the events that come before it are kept."""
        self.last_id += 1
        self.ws.send(json.dumps({"id": self.last_id, "method": method, "params": params or {}}))
        deadline = time.monotonic() + limit
        while True:
            self.ws.settimeout(max(0.1, deadline - time.monotonic()))
            try:
                message = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                raise BiDiError("%s: no answer in %.0f s" % (method, limit))
            if message.get("id") == self.last_id:
                if message.get("type") == "error":
                    raise BiDiError("%s: %s: %s" % (method, message.get("error"), message.get("message")))
                return message["result"]
            if message.get("type") == "event":
                self.events.append((message["method"], message["params"]))

    def take_events(self, method):
        """The events of that kind since the last call, in order."""
        taken = [params for m, params in self.events if m == method]
        self.events = [(m, params) for m, params in self.events if m != method]
        return taken

    def call(self, body, *args):
        """Runs `body` as a function's body with `args` as its arguments,
        in the tab's page, as WebDriver classic's Execute Script does: a
        promise it returns is waited for."""
        answer = self.command("script.callFunction", {
            "functionDeclaration": "function () {\n%s\n}" % body,
            "arguments": [to_local(a) for a in args],
            "target": {"context": self.context}, "awaitPromise": True, "resultOwnership": "none"})
        if answer["type"] == "exception":
            details = answer["exceptionDetails"]
            raise BiDiError("the script threw: %s" % details.get("text"))
        return from_remote(answer["result"])

    # What selenium's WebDriver calls these, for the tests that reload.
    def get(self, url):
        self.command("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def refresh(self):
        self.command("browsingContext.reload", {"context": self.context, "wait": "complete"})

    def close(self):
        try:
            self.command("browser.close", limit=10)
        except (BiDiError, websocket.WebSocketException, OSError):
            pass  # the browser went before it answered
        self.ws.close()
