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
});
