// The document: what it shows before the first answer, its fixed regions and the three shapes.
"use strict";

const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, statusText, SETTINGS } = require("./harness");

const h = new Harness();
before(() => h.start());
after(() => h.stop());

// Bounding boxes of the page's main regions, rounded to whole pixels.
function boxes(view, ids) {
    return view.page.evaluate((list) => Object.fromEntries(list.map((id) => {
        const element = document.getElementById(id);
        const r = element.getBoundingClientRect();
        const shown = getComputedStyle(element).display !== "none" && r.width > 0;
        return [id, shown ? [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)] : null];
    })), ids);
}

function overflow(view) {
    return view.page.evaluate(() => {
        const d = document.documentElement;
        return { x: d.scrollWidth - window.innerWidth, y: d.scrollHeight - window.innerHeight,
                 bodyY: document.body.scrollHeight - window.innerHeight };
    });
}

describe("before the first answer", () => {
    it("shows the load state and asks for the status once", async () => {
        const view = await h.open();
        const state = await view.page.evaluate(() => {
            const $ = (id) => document.getElementById(id);
            return {
                title: document.title,
                lang: document.documentElement.lang,
                tier: [$("tier").textContent, $("tier").className],
                brand: $("brand").textContent,
                rows: ["clock", "load", "power", "memory"].map((id) => $(id).textContent),
                bars: ["st-cpu", "st-mem", "st-disk"].map((id) => $(id).querySelector(".stall-value").textContent),
                tiles: $("zones").children.length,
                zonesShown: getComputedStyle($("zones")).display !== "none",
                note: $("temp-note").textContent,
                enableShown: getComputedStyle($("enable")).display !== "none",
                enableText: $("enable").textContent,
                outcomeShown: getComputedStyle($("enable-note")).display !== "none",
                cards: $("verdicts").children.length,
                compactShown: getComputedStyle($("compact")).display !== "none",
                silhouettes: ["totem", "tb-icon"].map((id) => getComputedStyle($(id)).backgroundColor),
                labels: ["totem", "tb-icon"].map((id) => [$(id).getAttribute("role"), $(id).getAttribute("aria-label")]),
                footer: ["maker", "contact", "repo"].map((id) => $(id).textContent),
            };
        });
        assert.deepEqual(state, {
            title: "Quorvane",
            lang: "en",
            tier: ["Easy", "easy"],
            brand: "Reading...",
            rows: ["-", "-", "-", "-"],
            bars: ["0%", "0%", "0%"],
            tiles: 0,
            zonesShown: false,
            note: "",
            enableShown: false,
            enableText: "Enable temperature",
            outcomeShown: false,
            cards: 0,
            compactShown: false,
            silhouettes: ["rgb(132, 139, 150)", "rgb(132, 139, 150)"],
            labels: [["img", "Quorvane"], ["img", "Quorvane"]],
            footer: [SETTINGS.maker, SETTINGS.contact, SETTINGS.repository],
        });
        const calls = await view.calls();
        assert.deepEqual(calls.map((c) => [c.name, c.args]), [["get_status", null]]);
        assert.deepEqual(view.foreign, []);
        assert.deepEqual([...view.consoleErrors, ...view.pageErrors], []);
        await view.screenshot("expanded-load");
        await view.close();
    });
});

describe("the full window", () => {
    it("holds the colour variables of the design", async () => {
        const view = await h.open();
        const colours = await view.page.evaluate(() => {
            const style = getComputedStyle(document.documentElement);
            return ["--bg", "--panel", "--line", "--text", "--dim", "--faint", "--hair", "--well",
                    "--easy", "--braced", "--strained", "--plot-fill", "--plot-line"]
                .map((name) => style.getPropertyValue(name).trim());
        });
        assert.deepEqual(colours, ["#f6f7f9", "#ffffff", "#e3e6eb", "#16191e", "#565d68", "#848b96",
            "#a8aeb8", "#eaedf1", "#2e7d55", "#96680f", "#b13b2f", "#dbe6f2", "#4a7ba7"]);
        await view.close();
    });

    it("lays out the title bar, header and columns in their fixed slots without scrolling", async () => {
        const view = await h.open({ status: statusText("status-braced.json") });
        const b = await boxes(view, ["titlebar", "tb-icon", "tb-collapse", "tb-strip", "tb-min",
            "tb-close", "totem", "head-left", "temp", "col-left", "col-right", "graph-panel", "chart",
            "strip", "footer", "compact"]);
        assert.deepEqual(b.titlebar, [0, 0, 900, 28]);
        assert.deepEqual(b["tb-icon"].slice(0, 1).concat(b["tb-icon"].slice(2)), [10, 15, 15]);
        const buttons = ["tb-collapse", "tb-strip", "tb-min", "tb-close"].map((id) => b[id]);
        assert.deepEqual(buttons.map((r) => r[2]), [40, 40, 40, 40]);
        assert.equal(buttons[3][0] + 40, 900, "the buttons end at the right edge");
        assert.deepEqual(b.totem.slice(2), [46, 46]);
        // The header splits like the columns: the temperature row is as wide as a column.
        assert.equal(b["head-left"][0], b["col-left"][0]);
        assert.equal(b.temp[0], b["col-right"][0]);
        assert.equal(b.temp[2], b["col-right"][2]);
        assert.equal(b["col-right"][0] - (b["col-left"][0] + b["col-left"][2]), 18);
        assert.equal(b["col-left"][0], 18);
        assert.equal(b.compact, null);
        assert.ok(b.chart[3] >= 24);
        assert.equal(b.strip[3], 4);
        const footerBottom = await view.page.evaluate(() =>
            document.getElementById("footer").getBoundingClientRect().bottom);
        assert.ok(Math.abs(footerBottom - (588 - 12)) < 0.5, "the footer ends at the bottom padding");
        const panels = await view.page.evaluate(() => [...document.querySelectorAll("#col-right > .panel")]
            .map((p) => Math.round(p.getBoundingClientRect().height)));
        assert.equal(panels[0], 142);
        assert.deepEqual(await overflow(view), { x: 0, y: 0, bodyY: 0 });
        await view.close();
    });

    it("keeps every column row in its slot when a section fills", async () => {
        const view = await h.open({ status: statusText("status-default.json") });
        const ids = ["col-left", "col-right", "graph-panel", "running", "verdicts"];
        const empty = await boxes(view, ["col-left", "col-right", "graph-panel"]);
        await view.draw(statusText("status-braced.json"));
        const full = await boxes(view, ids);
        assert.deepEqual({ "col-left": full["col-left"], "col-right": full["col-right"],
                           "graph-panel": full["graph-panel"] }, empty);
        // Long contents clip inside their panels instead of growing them.
        const clipped = await view.page.evaluate(() => [...document.querySelectorAll(".panel")]
            .map((p) => getComputedStyle(p).overflow));
        assert.ok(clipped.every((o) => o === "hidden"));
        await view.close();
    });

    it("marks the title bar and its title as drag regions, the buttons not", async () => {
        const view = await h.open();
        const marks = await view.page.evaluate(() => ["titlebar", "tb-title", "tb-icon", "tb-collapse",
            "tb-strip", "tb-min", "tb-close", "compact", "tb-restore"]
            .map((id) => document.getElementById(id).getAttribute("data-drag-region")));
        assert.deepEqual(marks, ["", "", null, null, null, null, null, null, null]);
        const buttons = await view.page.evaluate(() => ["tb-collapse", "tb-strip", "tb-min", "tb-close",
            "tb-restore"].map((id) => [document.getElementById(id).textContent, document.getElementById(id).title]));
        assert.deepEqual(buttons, [["\u25b4", "Collapse"], ["\u25ac", "Taskbar strip"],
            ["\u2013", "Minimise"], ["\u2715", "Close to tray"], ["\u25b4", "Expand"]]);
        await view.close();
    });
});

describe("the strip shapes", () => {
    it("draws the collapsed and taskbar strips and comes back to the same full layout", async () => {
        const view = await h.open({ status: statusText("status-braced.json") });
        const regions = ["titlebar", "header", "columns", "footer", "totem", "graph-panel", "chart",
            "strip", "temp", "zones", "col-left", "col-right"];
        const expanded = await boxes(view, regions);
        await view.screenshot("expanded");

        await view.page.click("#tb-collapse");
        await view.page.setViewportSize({ width: 900, height: 124 });
        const c = await boxes(view, [...regions, "compact", "tb-restore", "enable", "temp-note"]);
        assert.deepEqual(c.titlebar, [0, 0, 900, 28]);
        assert.deepEqual([c.header, c.columns, c.footer, c["tb-restore"], c.enable], [null, null, null, null, null]);
        assert.deepEqual(c.compact, [10, 36, 880, 80]);
        assert.deepEqual(c.totem.slice(2), [56, 56]);
        assert.equal(c.totem[0], 10);
        assert.equal(c["graph-panel"][0], 10 + 56 + 10);
        assert.deepEqual([c.temp[0], c.temp[2]], [900 - 10 - 228, 228]);
        const collapsed = await view.page.evaluate(() => {
            const temp = getComputedStyle(document.getElementById("temp"));
            const graph = document.getElementById("graph-panel");
            return {
                heading: getComputedStyle(graph.querySelector(".panel-head")).display,
                caption: getComputedStyle(graph.querySelector(".caption")).display,
                padding: getComputedStyle(graph).padding,
                tempPanel: [temp.borderTopWidth, temp.borderRadius, temp.backgroundColor, temp.padding],
                tileColumns: getComputedStyle(document.getElementById("zones")).gridTemplateColumns.split(" ").length,
            };
        });
        assert.deepEqual(collapsed, { heading: "none", caption: "flex", padding: "3px 8px",
            tempPanel: ["1px", "8px", "rgb(255, 255, 255)", "3px 8px"], tileColumns: 4 });
        assert.deepEqual(await overflow(view), { x: 0, y: 0, bodyY: 0 });
        await view.screenshot("collapsed");

        await view.page.click("#tb-strip");
        await view.page.setViewportSize({ width: 360, height: 48 });
        const t = await boxes(view, [...regions, "compact", "tb-restore", "enable", "temp-note"]);
        assert.deepEqual([t.titlebar, t.header, t.columns, t.footer, t.enable, t["temp-note"]],
            [null, null, null, null, null, null]);
        assert.deepEqual(t.compact, [4, 2, 352, 44]);
        assert.deepEqual(t.totem.slice(2), [28, 28]);
        assert.equal(t.totem[1], 2 + (44 - 28) / 2, "the silhouette is centred vertically");
        assert.deepEqual(t["tb-restore"], [360 - 4 - 16, 2, 16, 44]);
        assert.deepEqual([t.temp[0], t.temp[2]], [360 - 4 - 16 - 6 - 136, 136]);
        const taskbar = await view.page.evaluate(() => {
            const tiles = [...document.querySelectorAll("#zones .tile")].map((e) => e.getBoundingClientRect());
            const graph = getComputedStyle(document.getElementById("graph-panel"));
            const tile = document.querySelector("#zones .tile");
            return {
                rows: [...new Set(tiles.map((r) => Math.round(r.top)))].length,
                perRow: tiles.filter((r) => Math.round(r.top) === Math.round(tiles[0].top)).length,
                gap: Math.round(tiles[4].top - tiles[0].bottom),
                top: Math.round(tiles[0].top),
                bottom: Math.round(tiles[7].bottom),
                label: getComputedStyle(tile.querySelector(".tile-label")).display,
                unit: getComputedStyle(tile.querySelector(".tile-unit")).display,
                value: getComputedStyle(tile.querySelector(".tile-value")).fontSize,
                graph: [graph.borderTopWidth, graph.paddingTop, graph.backgroundColor],
                caption: getComputedStyle(document.querySelector("#graph-panel .caption")).display,
            };
        });
        assert.deepEqual(taskbar, { rows: 2, perRow: 4, gap: 2, top: 2, bottom: 46, label: "none",
            unit: "none", value: "12px", graph: ["0px", "0px", "rgba(0, 0, 0, 0)"], caption: "none" });
        assert.deepEqual(await overflow(view), { x: 0, y: 0, bodyY: 0 });
        await view.screenshot("taskbar");

        await view.page.click("#tb-restore");
        await view.page.setViewportSize({ width: 900, height: 588 });
        assert.deepEqual(await boxes(view, regions), expanded);
        await view.close();
    });
});

// Statuses that fill the page in the ways a user meets: a first run offering the helper, a busy
// machine with everything long and full, and the program's default before its first tick.
const PROMPT = "Temperature needs a small background helper, which runs with                              " +
    "system access so Quorvane itself never has to.";
const culprit = (name, cpu, memory_mb, limit_mb = null, is_container = false) =>
    ({ name, cpu, memory_mb, is_container, limit_mb });
const busyFinding = (kind, cause, action) => ({ kind, severity: "OutOfSpec",
    detail: "The hottest core is 97 \u00b0C, 3 below its limit.", basis: "b", cause, action });
const STATES = {
    firstRun: () => statusText("status-default.json", { temp_offerable: true, temp_reason: PROMPT }),
    busy: () => statusText("status-braced.json", {
        stall_cpu: 1.0, stall_memory: 0.995, stall_io: 1.0,
        reason: "Work is queueing for a free processor and memory pages are being fetched from disk.",
        verdicts: [
            busyFinding("Close to the temperature limit", "Web browser (12)",
                "Close the tabs you are not using, or let the machine cool."),
            busyFinding("Running below the promised speed", null, null),
            busyFinding("Power draw outside its rated range", null, null),
        ],
        running: Array.from({ length: 18 }, (_, i) => i % 3 === 2
            ? culprit("container " + i, 0.5, 1023.6, 1023.6, true)
            : culprit("Application with a long name " + i, 100, 1024 * 999.9)),
    }),
    default: () => statusText("status-default.json"),
};

// The box of an element and of the text inside it, for what a user sees of it.
function geometry(view, selector) {
    return view.page.evaluate((sel) => [...document.querySelectorAll(sel)].map((element) => {
        const box = element.getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents(element);
        const text = range.getBoundingClientRect();
        return { top: box.top, bottom: box.bottom, left: box.left, right: box.right,
                 textLeft: text.left, textRight: text.right,
                 clipped: element.scrollWidth > element.clientWidth };
    }), selector);
}

// The content box of an element: where its children can be seen.
function contentBox(view, selector) {
    return view.page.evaluate((sel) => {
        const element = document.querySelector(sel);
        const style = getComputedStyle(element);
        const box = element.getBoundingClientRect();
        const edge = (side) => parseFloat(style["border" + side + "Width"]) + parseFloat(style["padding" + side]);
        return { top: box.top + edge("Top"), bottom: box.bottom - edge("Bottom") };
    }, selector);
}

describe("regions that fill keep to their slots", () => {
    it("holds the header's height and the columns' place through the temperature block's states", async () => {
        const view = await h.open({ status: STATES.default(), replies: { enable_temperature: { kind: "hold" } } });
        const place = () => view.page.evaluate(() => {
            const box = (id) => document.getElementById(id).getBoundingClientRect();
            const header = box("header");
            // Every shown part of the temperature block lies inside the header.
            const parts = ["zones", "temp-note", "enable", "enable-note"].map((id) => document.getElementById(id))
                .filter((e) => getComputedStyle(e).display !== "none" && e.getBoundingClientRect().height > 0)
                .map((e) => e.getBoundingClientRect());
            return { header: header.height, columns: box("columns").top, footer: box("footer").top,
                     inside: parts.every((r) => r.top >= header.top - 0.01 && r.bottom <= header.bottom + 0.01) };
        });
        const expected = await place();
        assert.equal(expected.header, 60);
        const steps = [
            ["first run", () => view.draw(STATES.firstRun())],
            ["set-up running", () => view.page.click("#enable")],
            ["set-up refused", () => view.release("enable_temperature", false,
                "The background helper could not be registered.")],
            ["tiles with the update offered", () => view.draw(statusText("status-braced.json"))],
            ["update running", () => view.page.click("#enable")],
            ["update done", () => view.release("enable_temperature", true, "Temperature enabled.")],
            ["tiles and the outcome", () => view.draw(statusText("status-braced.json", { temp_offerable: false }))],
        ];
        for (const [name, step] of steps) {
            await step();
            assert.deepEqual(await place(), { ...expected, inside: true }, name);
        }
        await view.close();
    });

    it("leaves no running row cut through by the list's end", async () => {
        const view = await h.open({ status: STATES.busy() });
        const list = (await view.page.evaluate(() => {
            const r = document.getElementById("running").getBoundingClientRect();
            return { top: r.top, bottom: r.bottom };
        }));
        const rows = await geometry(view, "#running .run-row");
        assert.equal(rows.length, 19);
        const cut = rows.filter((r) => r.top < list.bottom - 0.5 && r.bottom > list.bottom + 0.5);
        assert.deepEqual(cut, [], "a row crosses the list's end at " + list.bottom);
        const whole = rows.filter((r) => r.bottom <= list.bottom + 0.5);
        assert.ok(whole.length >= 11, `${whole.length} rows fit`);
        // The rows and the head fill the box to its end, not to a gap of most of a row.
        assert.ok(list.bottom - whole[whole.length - 1].bottom < 0.5);
        await view.close();
    });

    // Whether the first card fits whole above the count line.
    const findings = [
        ["a reason and a card with its cause and advice", {}, false],
        ["a reason over two lines", { reason: "Work is queueing for a free processor, memory pages " +
            "are fetched from disk and the disk answers slowly. Watching to see whether it holds." }, false],
        ["no reason", { reason: "" }, false],
        ["cards without causes", { reason: "", verdicts: JSON.parse(STATES.busy()).verdicts.slice(1)
            .concat(JSON.parse(STATES.busy()).verdicts.slice(1)) }, true],
    ];
    for (const [name, changes, firstWhole] of findings) {
        it(`keeps the count of left-out findings in view: ${name}`, async () => {
            const view = await h.open({ status: statusText("status-braced.json",
                { ...JSON.parse(STATES.busy()), ...changes }) });
            const [more] = await geometry(view, "#verdicts .more");
            const [first] = await geometry(view, "#verdicts .card");
            const inside = await contentBox(view, ".panel:has(#verdicts)");
            assert.match(await view.text("#verdicts .more"), /^and \d+ more$/);
            assert.ok(more.top >= inside.top && more.bottom <= inside.bottom + 0.01,
                `the count line lies at ${more.top}..${more.bottom}, the panel shows ${inside.top}..${inside.bottom}`);
            // No card paints over the count line.
            const seen = await view.page.evaluate(([x, y]) => document.elementFromPoint(x, y).className,
                [(more.left + more.textRight) / 2, (more.top + more.bottom) / 2]);
            assert.equal(seen, "more");
            assert.equal(first.bottom <= more.top + 0.01, firstWhole, `card ${first.bottom}, count ${more.top}`);
            await view.close();
        });
    }

    it("keeps the longest memory forms whole in their column", async () => {
        const view = await h.open({ status: statusText("status-braced.json", { running: [
            culprit("box", 1, 1023.6, 1023.6, true),
            culprit("box", 1, 1024 * 999.9, 1024 * 999.9, true),
            culprit("box", 1, 1024 * 15.9, 1024 * 16, true),
            culprit("app", 100, 1024 * 999.9),
        ] }) });
        const cells = await geometry(view, "#running .run-row:not(.run-head) .run-mem");
        const texts = await view.page.evaluate(() =>
            [...document.querySelectorAll("#running .run-row:not(.run-head) .run-mem")].map((e) => e.textContent));
        assert.deepEqual(texts, ["1024 MB / 1024 MB", "999.9 GB / 999.9 GB", "15.9 GB / 16.0 GB", "999.9 GB"]);
        for (const [i, cell] of cells.entries()) {
            assert.ok(!cell.clipped && cell.textLeft >= cell.left - 0.01, texts[i] + " is cut");
        }
        await view.close();
    });

    it("keeps a gap between each bar's end and its percentage, 100 % included", async () => {
        const view = await h.open({ status: STATES.default() });
        for (const value of [0.05, 0.5, 0.99, 1.0]) {
            await view.draw(statusText("status-braced.json", { stall_cpu: value, stall_memory: value, stall_io: value }));
            const gaps = await view.page.evaluate(() => [...document.querySelectorAll(".stall")].map((row) => {
                const range = document.createRange();
                range.selectNodeContents(row.querySelector(".stall-value"));
                const text = range.getBoundingClientRect();
                return [text.left - row.querySelector(".track").getBoundingClientRect().right,
                        row.getBoundingClientRect().right - text.right];
            }));
            for (const [gap, right] of gaps) {
                assert.ok(gap >= 3, `${value}: ${gap} px between the bar and its value`);
                assert.ok(right >= -0.01, `${value}: the value passes the row's end`);
            }
        }
        await view.close();
    });
});

describe('"collecting"', () => {
    // The word's box against the same word set in plain text: equal proportions, a readable size,
    // centred where the plot's box puts it.
    async function word(view) {
        return view.page.evaluate(() => {
            const element = [...document.querySelectorAll("#graph-panel *")]
                .find((e) => e.childElementCount === 0 && e.textContent === "collecting");
            const glyphs = (node) => {
                const range = document.createRange();
                range.selectNodeContents(node);
                return range.getBoundingClientRect();
            };
            const box = glyphs(element);
            const style = getComputedStyle(element);
            const probe = document.createElement("span");
            probe.textContent = "collecting";
            probe.style.cssText = "position: absolute; white-space: nowrap; font-family: " + style.fontFamily +
                "; font-size: " + style.fontSize;
            document.body.append(probe);
            const plain = glyphs(probe);
            probe.remove();
            const chart = document.getElementById("chart").getBoundingClientRect();
            return {
                aspect: (box.width / box.height) / (plain.width / plain.height),
                height: box.height,
                x: (box.left + box.width / 2 - chart.left) / chart.width,
                y: (box.top + box.height / 2 - chart.top) / chart.height,
                inside: box.left >= chart.left && box.right <= chart.right &&
                    box.top >= chart.top - 0.01 && box.bottom <= chart.bottom + 0.01,
                shown: style.display !== "none" && style.visibility !== "hidden",
            };
        });
    }

    it("keeps its proportions in every shape", async () => {
        const view = await h.open({ status: STATES.default() });
        const shapes = [["expanded", null, 900, 588], ["collapsed", "#tb-collapse", 900, 124],
            ["taskbar", "#tb-strip", 360, 48]];
        for (const [shape, button, width, height] of shapes) {
            if (button) await view.page.click(button);
            await view.page.setViewportSize({ width, height });
            const w = await word(view);
            assert.ok(w.shown, shape);
            assert.ok(Math.abs(w.aspect - 1) < 0.05, `${shape}: drawn ${w.aspect.toFixed(2)} times as wide as it should`);
            assert.ok(w.height >= 9, `${shape}: ${w.height} px high`);
            assert.ok(Math.abs(w.x - 0.5) < 0.02 && Math.abs(w.y - 0.55) < 0.1, `${shape}: centred at ${w.x}, ${w.y}`);
            assert.ok(w.inside, shape);
        }
        await view.close();
    });

    it("goes when the history has two points and comes back with fewer", async () => {
        const point = { utilization: 10, cpu: 0, memory: 0, io: 0, tier: 0 };
        const view = await h.open({ status: STATES.default() });
        const shown = () => view.page.evaluate(() => [...document.querySelectorAll("#graph-panel *")]
            .some((e) => e.textContent === "collecting" && e.getBoundingClientRect().height > 0));
        assert.equal(await shown(), true);
        await view.draw(statusText("status-default.json", { history: [point, point] }));
        assert.equal(await shown(), false);
        await view.draw(statusText("status-default.json", { history: [point] }));
        assert.equal(await shown(), true);
        await view.close();
    });
});

describe("screenshots of every shape", () => {
    // Written for a person to look at; the checks above are what the tests hold to.
    for (const [name, status] of Object.entries(STATES)) {
        it(`draws ${name} in the three shapes without scrolling`, async () => {
            const view = await h.open({ status: status(), replies: { enable_temperature: { kind: "hold" } } });
            if (name === "firstRun") await view.page.click("#enable");
            await view.screenshot(`${name}-expanded`);
            assert.deepEqual(await overflow(view), { x: 0, y: 0, bodyY: 0 });
            await view.page.click("#tb-collapse");
            await view.page.setViewportSize({ width: 900, height: 124 });
            await view.screenshot(`${name}-collapsed`);
            assert.deepEqual(await overflow(view), { x: 0, y: 0, bodyY: 0 });
            await view.page.click("#tb-strip");
            await view.page.setViewportSize({ width: 360, height: 48 });
            await view.screenshot(`${name}-taskbar`);
            assert.deepEqual(await overflow(view), { x: 0, y: 0, bodyY: 0 });
            await view.close();
        });
    }
});

describe("footer settings", () => {
    const { execFileSync } = require("node:child_process");
    const fs = require("node:fs");
    const os = require("node:os");
    const path = require("node:path");

    it("refuses to build a page from a settings header that lacks a setting", () => {
        const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-fill-"));
        const header = path.join(dir, "app_settings.hpp");
        fs.writeFileSync(header, 'inline constexpr std::string_view maker_name = "M";\n' +
            'inline constexpr std::string_view repository_link = "https://r.test";\n');
        const fill = () => execFileSync("cmake", [
            `-DPAGE=${path.resolve(__dirname, "../../dist/index.html")}`, `-DSETTINGS=${header}`,
            `-DOUTPUT=${path.join(dir, "index.html")}`, "-P",
            path.resolve(__dirname, "../../tools/fill_page_settings.cmake")], { stdio: "pipe" });
        assert.throws(fill, /holds no plain text setting\s+contact_link/);
        assert.equal(fs.existsSync(path.join(dir, "index.html")), false);
        fs.rmSync(dir, { recursive: true, force: true });
    });

    // The build fills numbers from the project's headers; a header that lacks one stops it.
    const numberHeaders = [
        { what: "the stall bars from the thresholds header", option: "THRESHOLDS",
          file: "stall_thresholds.hpp",
          full: "inline constexpr float braced_stall = 0.25F;\n" +
              "inline constexpr float strained_stall = 0.5F;\n",
          filled: [/const STALL_HOT = 0\.25;/, /const STALL_MAX = 0\.5;/],
          lacking: "inline constexpr float braced_stall = 0.25F;\n",
          refusal: /holds no plain number\s+strained_stall/ },
        { what: "the poll from the periods header", option: "CADENCES", file: "cadences.hpp",
          full: "inline constexpr milliseconds page_poll_period{1250};\n",
          filled: [/const POLL_MS = 1250;/],
          lacking: "inline constexpr milliseconds docker_period{10000};\n",
          refusal: /holds no plain period\s+page_poll_period/ },
    ];
    for (const c of numberHeaders) {
        it(`fills ${c.what} and refuses a header that lacks its number`, () => {
            const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-fill-"));
            const header = path.join(dir, c.file);
            const page = path.join(dir, "index.html");
            const fill = () => execFileSync("cmake", [
                `-DPAGE=${path.resolve(__dirname, "../../dist/index.html")}`,
                `-DSETTINGS=${path.join(__dirname, "fixtures", "app_settings.hpp")}`,
                `-D${c.option}=${header}`, `-DOUTPUT=${page}`, "-P",
                path.resolve(__dirname, "../../tools/fill_page_settings.cmake")], { stdio: "pipe" });
            fs.writeFileSync(header, c.full);
            fill();
            const script = fs.readFileSync(page, "utf8");
            for (const filled of c.filled) assert.match(script, filled);
            fs.rmSync(page);
            fs.writeFileSync(header, c.lacking);
            assert.throws(fill, c.refusal);
            assert.equal(fs.existsSync(page), false);
            fs.rmSync(dir, { recursive: true, force: true });
        });
    }
});
