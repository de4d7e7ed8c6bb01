// What a drawing changes in the document: only what differs from the status drawn before, and
// nothing at all while the document is hidden.
"use strict";

const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, statusText } = require("./harness");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

const braced = (changes) => statusText("status-braced.json", changes);
const recorded = JSON.parse(braced({}));
const point = (utilization, cpu, tier) => ({ utilization, cpu, memory: 0, io: null, tier });

// The recorded status with one entry of a list replaced by a changed copy.
function withEntry(list, index, changes) {
    return recorded[list].map((entry, i) => (i === index ? { ...entry, ...changes } : entry));
}

// How many changes each element took, by id.
function touched(changes) {
    const counts = {};
    for (const change of changes) counts[change.id] = (counts[change.id] || 0) + 1;
    return counts;
}

describe("drawing only what changed", () => {
    const statuses = [
        { name: "the recorded status", status: braced({}) },
        { name: "the program's first status", status: statusText("status-default.json") },
        { name: "a status with nothing measured yet", status: braced({ stall_io: null, watts: null, mhz: null,
            reason: "", verdicts: [], running: [], temp_zones: [], history: [point(5, 0, 0)] }) },
        { name: "five minutes of history", status: braced({
            history: Array.from({ length: 300 }, (_, i) => point(i % 100, i / 300, i % 3)) }) },
    ];
    for (const c of statuses) {
        it(`draws ${c.name} a second time without changing anything but the stamp`, async () => {
            const view = await h.open({ status: c.status });
            await view.watch();
            await view.draw(c.status);
            assert.deepEqual(touched(await view.changes()), { stamp: 1 });
            await view.close();
        });
    }

    // Each change of one field, drawn over the recorded status: the elements it touches and how
    // many changes each takes (the stamp's own change left aside).
    const fields = [
        { name: "the busy figure", changes: { utilization: 70.2 }, touched: { load: 1 } },
        { name: "the brand", changes: { brand: "Other" }, touched: { brand: 1 } },
        { name: "the reason line", changes: { reason: "Nothing is waiting." }, touched: { why: 1 } },
        { name: "the queue under the processor bar", changes: { queue: 4 }, touched: { "st-cpu": 1 } },
        // The bar's width, its value and its class moving from hot to max.
        { name: "a stall past the strained threshold", changes: { stall_cpu: 0.9 }, touched: { "st-cpu": 4 } },
        { name: "one culprit's processor share", changes: { running: withEntry("running", 1, { cpu: 40 }) },
          touched: { running: 1 } },
        { name: "one core's temperature", changes: { temp_zones: withEntry("temp_zones", 4, { celsius: 90.2 }) },
          touched: { zones: 1 } },
        { name: "one finding's detail", changes: { verdicts: withEntry("verdicts", 1, { detail: "Now 99 °C." }) },
          touched: { verdicts: 1 } },
        // The three shapes take their new points; the strip one more segment, in its colour.
        { name: "a new history point", changes: { history: [...recorded.history, point(10, 0.1, 2)] },
          touched: { chart: 3, strip: 2 } },
    ];
    for (const c of fields) {
        it(`changes only the nodes of ${c.name}`, async () => {
            const view = await h.open({ status: braced({}) });
            await view.watch();
            await view.draw(braced(c.changes));
            const { stamp, ...others } = touched(await view.changes());
            assert.deepEqual(others, c.touched);
            assert.equal(stamp, 1);
            await view.close();
        });
    }

    it("recolours the tier word and both silhouettes and nothing else for a new tier", async () => {
        const view = await h.open({ status: braced({}) });
        await view.watch();
        await view.draw(braced({ tier: "Strained" }));
        const ids = new Set((await view.changes()).map((change) => change.id));
        assert.deepEqual([...ids].sort(), ["stamp", "tb-icon", "tier", "totem"]);
        await view.close();
    });
});

describe("a hidden document", () => {
    it("draws nothing while hidden and the latest status at once when it shows again", async () => {
        const view = await h.open({ status: braced({}) });
        await view.setVisibility("hidden");
        await view.watch();
        await view.draw(braced({ brand: "First while hidden" }));
        await view.draw(braced({ brand: "Latest while hidden", tier: "Strained" }));
        assert.deepEqual(await view.changes(), []);
        // The poll goes on as before.
        assert.equal((await view.calls("get_status")).length, 3);

        await view.setVisibility("visible");
        const shown = await view.page.evaluate(() =>
            ["brand", "tier", "stamp"].map((id) => document.getElementById(id).textContent));
        assert.deepEqual(shown, ["Latest while hidden", "Strained", "14:05:13"]);

        // Hidden and shown again with no answer in between: nothing new to draw.
        await view.changes();
        await view.setVisibility("hidden");
        await view.setVisibility("visible");
        assert.deepEqual(await view.changes(), []);
        // And the next answer is drawn as usual.
        await view.draw(braced({ brand: "Visible again" }));
        assert.equal(await view.text("#brand"), "Visible again");
        await view.close();
    });
});
