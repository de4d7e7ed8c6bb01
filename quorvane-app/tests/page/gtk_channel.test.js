// The page's bridge as the GTK shell registers it, run with the page against a stand-in for
// WebKit's script message handler that answers as the shell does: with the reply's JSON text,
// which the bridge parses, or with an error message.
"use strict";

const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { Harness, statusText } = require("./harness");

const source = fs.readFileSync(path.resolve(__dirname, "../../src/shell/page_bridge.cpp"), "utf8");
const BRIDGE = source.match(/R"js\(([\s\S]*?)\)js"/)[1];

// Runs in the page before the bridge. `answers`: the reply text of each command, or { error }.
function installHandler(answers) {
    const posted = [];
    window.__posted = posted;
    window.webkit = {
        messageHandlers: {
            quorvane: {
                postMessage(message) {
                    posted.push(JSON.parse(JSON.stringify(message)));
                    const answer = message.kind === "drag" ? "null" : answers[message.name];
                    if (answer === undefined) return Promise.reject(new Error(`command ${message.name} not found`));
                    if (typeof answer === "object") return Promise.reject(new Error(answer.error));
                    return Promise.resolve(answer);
                },
            },
        },
    };
}

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const braced = statusText("status-braced.json", { brand: "Through WebKit" });

describe("the GTK page bridge", () => {
    it("draws the status that reaches it as text, and settles calls by their parsed answers", async () => {
        const answers = { get_status: braced, set_mode: "null", name: "\"a string\"", broken: "{", fails: { error: "no" } };
        const view = await h.open({ shell: [[installHandler, answers], [BRIDGE]] });
        await view.settle();
        assert.equal(await view.text("#brand"), "Through WebKit");
        const outcomes = await view.page.evaluate(async () => {
            const settle = (name) => window.quorvane.invoke(name).then(
                (value) => ({ value }), (error) => ({ error }));
            return {
                status: await settle("get_status"),
                mode: await settle("set_mode"),
                name: await settle("name"),
                broken: await settle("broken"),
                fails: await settle("fails"),
            };
        });
        assert.deepEqual(outcomes.status.value, JSON.parse(braced), "fields and shape as sent");
        assert.deepEqual(outcomes.mode, { value: null });
        assert.deepEqual(outcomes.name, { value: "a string" }, "a JSON string stays a string");
        assert.deepEqual(outcomes.broken, { value: null }, "text that is no JSON reads as null");
        assert.deepEqual(outcomes.fails, { error: "no" });
        assert.deepEqual(view.pageErrors, []);
        await view.close();
    });
});
