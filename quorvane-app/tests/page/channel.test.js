// The document script that the Windows shell registers (its WebView2 channel, then the page's
// bridge), taken from the program's sources as they are built in, run with the page against a
// stand-in for window.chrome.webview that answers as the shell does.
"use strict";

const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { Harness, statusText } = require("./harness");

const SHELL = path.resolve(__dirname, "../../src/shell");

// The text of the one raw string literal R"js(...)js" in a source of the shell.
function builtInScript(file) {
    const source = fs.readFileSync(path.join(SHELL, file), "utf8");
    const found = source.match(/R"js\(([\s\S]*?)\)js"/);
    assert.ok(found, "no script in " + file);
    return found[1];
}

// The channel first, then the bridge, as webview_document_script() joins them.
const DOCUMENT_SCRIPT = builtInScript("webview_channel.cpp") + builtInScript("page_bridge.cpp");

// Runs in the page before the document script. Each posted message is kept; `answers` says how
// the shell answers each command: { value } or { error } at once, "working" (the note that the
// answer comes later, then nothing until the test answers), or "silent" (an answer that could
// not be posted). Messages reach the page as WebView2 delivers them, as message events.
function installWebview(answers) {
    const listeners = [];
    const posted = [];
    const deliver = (data) => Promise.resolve().then(() => {
        const event = data === undefined ? new MessageEvent("message") : new MessageEvent("message", { data });
        for (const listener of listeners) listener(event);
    });
    window.__webview = { posted, deliver };
    window.chrome = {
        webview: {
            addEventListener(type, listener) {
                if (type === "message") listeners.push(listener);
            },
            postMessage(message) {
                const copy = JSON.parse(JSON.stringify(message));
                posted.push(copy);
                const answer = copy.kind === "drag" ? { value: null } : answers[copy.name];
                if (answer === undefined) deliver({ id: copy.id, error: `command ${copy.name} not found` });
                else if (answer === "working") deliver({ id: copy.id, working: true });
                else if (answer !== "silent") deliver({ id: copy.id, ...answer });
            },
        },
    };
}

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const braced = statusText("status-braced.json", { brand: "Through the channel" });

async function openPage(answers) {
    const all = { get_status: { value: JSON.parse(braced) }, ...answers };
    return h.open({ shell: [[installWebview, all], [DOCUMENT_SCRIPT]] });
}

// Starts a call in the page and gives a handle on its outcome, read later.
async function call(view, name, args) {
    return view.page.evaluate(([n, a]) => {
        window.__outcomes = window.__outcomes || [];
        const outcome = { state: "pending" };
        window.__outcomes.push(outcome);
        window.quorvane.invoke(n, a).then(
            (value) => Object.assign(outcome, { state: "resolved", value }),
            (error) => Object.assign(outcome, { state: "rejected", error }));
        return window.__outcomes.length - 1;
    }, [name, args]);
}

async function outcome(view, index) {
    await view.settle();
    return view.page.evaluate((i) => window.__outcomes[i], index);
}

describe("the Windows document script", () => {
    it("draws the status that the page asks for through the channel", async () => {
        const view = await openPage({});
        await view.settle();
        assert.equal(await view.text("#brand"), "Through the channel");
        const posted = await view.page.evaluate(() => window.__webview.posted);
        assert.deepEqual(posted[0], { kind: "invoke", name: "get_status", args: {}, id: 1 });
        assert.deepEqual(view.pageErrors, []);
        await view.close();
    });

    it("settles each call by the answer with its own id, values and errors alike", async () => {
        const view = await openPage({ set_mode: "silent" });
        const pendingMode = await call(view, "set_mode", { mode: "taskbar" });
        const status = await call(view, "get_status");
        const unknown = await call(view, "format_disk");
        // Answers to no call of the page, and events with no data, change nothing.
        await view.page.evaluate(() => {
            const { deliver } = window.__webview;
            deliver(undefined);
            deliver(null);
            deliver({ value: 1 });
            deliver({ id: "2", value: 2 });
            deliver({ id: 999, value: 3 });
        });
        assert.equal((await outcome(view, status)).value.brand, "Through the channel");
        assert.deepEqual(await outcome(view, unknown), { state: "rejected", error: "command format_disk not found" });
        assert.deepEqual(await outcome(view, pendingMode), { state: "pending" });
        const ids = (await view.page.evaluate(() => window.__webview.posted)).map((m) => m.id);
        assert.equal(new Set(ids).size, ids.length, "ids repeat: " + ids);
        // The shell's answer to the waiting call, with its id, settles it; a second one is ignored.
        const modeId = (await view.page.evaluate(() => window.__webview.posted))
            .find((m) => m.name === "set_mode").id;
        await view.page.evaluate((id) => {
            window.__webview.deliver({ id, value: null });
            window.__webview.deliver({ id, error: "late" });
        }, modeId);
        assert.deepEqual(await outcome(view, pendingMode), { state: "resolved", value: null });
        assert.deepEqual(view.pageErrors, []);
        await view.close();
    });

    it("rejects a call that gets no answer within 10 s, and only then", async () => {
        const view = await openPage({ set_mode: "silent" });
        const index = await call(view, "set_mode", { mode: "collapsed" });
        await view.tick(9999);
        assert.deepEqual(await outcome(view, index), { state: "pending" });
        await view.tick(1);
        assert.deepEqual(await outcome(view, index), { state: "rejected", error: "the program did not answer" });
        // An answer that comes after all is ignored.
        await view.page.evaluate(() => {
            const id = window.__webview.posted.find((m) => m.name === "set_mode").id;
            window.__webview.deliver({ id, value: null });
        });
        assert.equal((await outcome(view, index)).state, "rejected");
        assert.deepEqual(view.pageErrors, []);
        await view.close();
    });

    it("waits past 10 s for a call the shell noted as working, until its answer", async () => {
        const view = await openPage({ enable_temperature: "working" });
        const index = await call(view, "enable_temperature");
        await view.tick(60000);
        assert.deepEqual(await outcome(view, index), { state: "pending" });
        await view.page.evaluate(() => {
            const id = window.__webview.posted.find((m) => m.name === "enable_temperature").id;
            window.__webview.deliver({ id, value: "Temperature enabled." });
        });
        assert.deepEqual(await outcome(view, index), { state: "resolved", value: "Temperature enabled." });
        await view.close();
    });

    it("asks for a drag on a press in the title bar", async () => {
        const view = await openPage({});
        await view.page.mouse.move(300, 12);
        await view.page.mouse.down();
        await view.page.mouse.up();
        await view.settle();
        const drags = (await view.page.evaluate(() => window.__webview.posted)).filter((m) => m.kind === "drag");
        assert.equal(drags.length, 1);
        await view.close();
    });
});
