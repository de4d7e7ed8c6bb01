// Polling, the shape changes, the title-bar buttons, the footer links and the enable button.
"use strict";

const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, statusText } = require("./harness");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const braced = (changes) => statusText("status-braced.json", changes);

describe("polling", () => {
    it("asks at load and then every 2000 ms, even while earlier calls are unanswered", async () => {
        const view = await h.open(); // get_status never answers
        await view.tick(1999);
        assert.equal((await view.calls("get_status")).length, 1);
        await view.tick(1);
        await view.tick(6000);
        const times = (await view.calls("get_status")).map((c) => c.at);
        assert.deepEqual(times.map((t) => t - times[0]), [0, 2000, 4000, 6000, 8000]);
        await view.close();
    });

    it("draws a late answer when it comes", async () => {
        const view = await h.open();
        await view.tick(2000);
        await view.release("get_status", true, JSON.parse(braced({ brand: "Late answer" })));
        assert.equal(await view.text("#brand"), "Late answer");
        await view.close();
    });
});

describe("shapes", () => {
    const expandedLayout = { body: "", totem: "head-left", graph: "col-left", temp: "header", drag: null };

    async function modeCalls(view) {
        return (await view.calls("set_mode")).map((c) => [c.args, c.layout]);
    }

    function placement(view) {
        return view.page.evaluate(() => {
            const $ = (id) => document.getElementById(id);
            return {
                compact: [...$("compact").children].map((e) => e.id),
                totemFirst: $("head-left").firstElementChild === $("totem"),
                tempLast: $("header").lastElementChild === $("temp"),
                graphLast: $("col-left").lastElementChild === $("graph-panel"),
                chevron: [$("tb-collapse").textContent, $("tb-collapse").title],
                unique: ["totem", "graph-panel", "temp", "chart", "strip", "zones"]
                    .map((id) => document.querySelectorAll("#" + id).length),
            };
        });
    }

    it("moves the regions before it asks for each new window shape", async () => {
        const view = await h.open({ status: braced({}) });
        await view.page.click("#tb-collapse");
        assert.deepEqual(await placement(view), {
            compact: ["totem", "graph-panel", "temp", "tb-restore"], totemFirst: false, tempLast: false,
            graphLast: false, chevron: ["\u25be", "Expand"], unique: [1, 1, 1, 1, 1, 1],
        });
        await view.page.click("#tb-collapse");
        assert.deepEqual(await placement(view), {
            compact: ["tb-restore"], totemFirst: true, tempLast: true, graphLast: true,
            chevron: ["\u25b4", "Collapse"], unique: [1, 1, 1, 1, 1, 1],
        });
        await view.page.click("#tb-strip");
        await view.page.click("#tb-restore");
        await view.page.click("#tb-collapse");
        await view.page.click("#tb-strip");
        await view.settle();
        assert.deepEqual(await modeCalls(view), [
            [{ mode: "collapsed" }, { body: "collapsed", totem: "compact", graph: "compact", temp: "compact", drag: null }],
            [{ mode: "expanded" }, expandedLayout],
            [{ mode: "taskbar" }, { body: "taskbar", totem: "compact", graph: "compact", temp: "compact", drag: "deep" }],
            [{ mode: "expanded" }, expandedLayout],
            [{ mode: "collapsed" }, { body: "collapsed", totem: "compact", graph: "compact", temp: "compact", drag: null }],
            [{ mode: "taskbar" }, { body: "taskbar", totem: "compact", graph: "compact", temp: "compact", drag: "deep" }],
        ]);
        assert.deepEqual(view.consoleErrors, []);
        await view.close();
    });

    it("keeps drawing into the moved regions", async () => {
        const view = await h.open({ status: braced({}) });
        await view.page.click("#tb-strip");
        await view.draw(braced({ temp_zones: [{ label: "Core 0", celsius: 42.4, band: "normal" }],
            history: [{ utilization: 10, cpu: 0, memory: 0, io: 0, tier: 2 }, { utilization: 20, cpu: 0, memory: 0, io: 0, tier: 2 }] }));
        const drawn = await view.page.evaluate(() => ({
            tiles: [...document.querySelectorAll("#compact #zones .tile-value")].map((e) => e.textContent),
            strip: document.querySelectorAll("#compact #strip > span").length,
            lines: document.querySelectorAll("#compact #chart polyline").length,
        }));
        assert.deepEqual(drawn, { tiles: ["42\u00b0C"], strip: 2, lines: 2 });
        await view.close();
    });

    it("keeps the new layout when the program refuses the shape", async () => {
        const view = await h.open({ status: braced({}), replies: { set_mode: { kind: "error", text: "resize refused" } } });
        await view.page.click("#tb-collapse");
        await view.settle();
        assert.equal(await view.page.evaluate(() => document.body.className), "collapsed");
        assert.equal((await placement(view)).compact.length, 4);
        assert.ok(view.consoleErrors.some((e) => e.includes("resize refused")), view.consoleErrors.join("\n"));
        // The page is in the collapsed shape now: the chevron goes back to the full window.
        await view.page.click("#tb-collapse");
        assert.deepEqual((await modeCalls(view)).map(([args]) => args.mode), ["collapsed", "expanded"]);
        await view.close();
    });
});

describe("buttons and links", () => {
    const clicks = [
        ["#tb-min", "minimize_window"],
        ["#tb-close", "hide_window"],
        ["#contact", "open_contact"],
        ["#repo", "open_repository"],
    ];
    for (const [selector, command] of clicks) {
        it(`${selector} calls ${command} and only logs its failure`, async () => {
            const view = await h.open({ status: braced({}),
                replies: { [command]: { kind: "error", text: command + " went wrong" } } });
            const before = await view.page.evaluate(() => document.body.innerHTML);
            await view.page.click(selector);
            await view.settle();
            const calls = (await view.calls()).filter((c) => c.name !== "get_status");
            assert.deepEqual(calls.map((c) => [c.name, c.args]), [[command, null]]);
            assert.equal(await view.page.evaluate(() => document.body.innerHTML), before);
            assert.ok(view.consoleErrors.some((e) => e.includes(command + " went wrong")));
            await view.close();
        });
    }
});

describe("enable button", () => {
    async function state(view) {
        return view.page.evaluate(() => {
            const button = document.getElementById("enable");
            const note = document.getElementById("enable-note");
            return {
                button: button.hidden ? null : [button.textContent, button.disabled],
                note: note.hidden ? null : [note.textContent, note.classList.contains("bad")],
            };
        });
    }

    it("runs the set-up and shows its answer", async () => {
        const view = await h.open({ status: braced({ temp_available: false, temp_offerable: true }),
            replies: { enable_temperature: { kind: "hold" } } });
        await view.page.click("#enable");
        const waiting = { button: ["Installing...", true],
            note: ["Checking the installer signature. Windows will ask for permission.", false] };
        assert.deepEqual(await state(view), waiting);
        // A drawing while the set-up runs leaves the busy button alone.
        await view.draw(braced({ temp_available: true, temp_offerable: true }));
        assert.deepEqual(await state(view), waiting);
        assert.equal((await view.calls("enable_temperature")).length, 1);
        await view.release("enable_temperature", true, "Temperature enabled.");
        assert.deepEqual(await state(view), { button: null, note: ["Temperature enabled.", false] });
        // Later drawings offer the button again by the status alone, ready to be used.
        await view.draw(braced({ temp_available: true, temp_offerable: true }));
        assert.deepEqual((await state(view)).button, ["Update helper", false]);
        await view.close();
    });

    it("shows a rejection in the strained colour and offers to try again", async () => {
        const view = await h.open({ status: braced({ temp_available: false, temp_offerable: true }),
            replies: { enable_temperature: { kind: "hold" } } });
        await view.page.click("#enable");
        await view.release("enable_temperature", false, "Setup was declined.");
        assert.deepEqual(await state(view), { button: ["Try again", false], note: ["Setup was declined.", true] });
        const colour = await view.page.evaluate(() => [getComputedStyle(document.getElementById("enable-note")).color,
            getComputedStyle(document.getElementById("tier")).color]);
        assert.equal(colour[0], "rgb(177, 59, 47)");
        // A second attempt starts clean.
        await view.page.click("#enable");
        assert.deepEqual((await state(view)).note,
            ["Checking the installer signature. Windows will ask for permission.", false]);
        assert.equal((await view.calls("enable_temperature")).length, 2);
        assert.deepEqual(view.consoleErrors, []);
        await view.close();
    });
});
