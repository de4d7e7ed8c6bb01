// Drawing a Status: every region from recorded Status texts.
"use strict";

const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { Harness, statusText } = require("./harness");

const h = new Harness();
let view;
before(async () => {
    await h.start();
    view = await h.open({ status: statusText("status-default.json") });
});
after(async () => {
    await view.close();
    await h.stop();
});

const braced = (changes) => statusText("status-braced.json", changes);

// The main text and the sub-value of a processor row.
function row(id) {
    return view.page.evaluate((rowId) => {
        const element = document.getElementById(rowId);
        const sub = element.querySelector(".sub");
        return { text: element.textContent, sub: sub ? sub.textContent : null };
    }, id);
}

function cssColour(variable) {
    return view.page.evaluate((name) => {
        const probe = document.createElement("span");
        probe.style.color = getComputedStyle(document.documentElement).getPropertyValue(name);
        document.body.append(probe);
        const colour = getComputedStyle(probe).color;
        probe.remove();
        return colour;
    }, variable);
}

describe("tier and silhouettes", () => {
    const cases = [
        { tier: "Easy", cls: "easy", image: "totem-easy-128.png", colour: "--easy" },
        { tier: "Braced", cls: "braced", image: "totem-braced-128.png", colour: "--braced" },
        { tier: "Strained", cls: "strained", image: "totem-strained-128.png", colour: "--strained" },
        { tier: "Unheard", cls: "unheard", image: "totem-easy-128.png", colour: "--easy" },
    ];
    for (const c of cases) {
        it(`draws ${c.tier}`, async () => {
            await view.draw(braced({ tier: c.tier }));
            const drawn = await view.page.evaluate(() => ({
                tier: [document.getElementById("tier").textContent, document.getElementById("tier").className],
                silhouettes: ["totem", "tb-icon"].map((id) => {
                    const style = document.getElementById(id).style;
                    return [style.maskImage, style.backgroundColor];
                }),
            }));
            const colour = await cssColour(c.colour);
            assert.deepEqual(drawn.tier, [c.tier, c.cls]);
            for (const [mask, background] of drawn.silhouettes) {
                assert.equal(mask, `url("${c.image}")`);
                assert.equal(background, colour);
            }
        });
    }
});

describe("processor panel", () => {
    const cases = [
        { name: "all identity pieces", changes: {}, id: "identity",
          text: "12 cores \u00b7 16 threads \u00b7 base 2100 MHz \u00b7 28 W rated" },
        { name: "identity without zero or absent pieces",
          changes: { cores: 0, base_mhz: null, tdp_watts: 0 }, id: "identity", text: "16 threads" },
        { name: "no identity at all", changes: { cores: 0, threads: 0, base_mhz: null, tdp_watts: null },
          id: "identity", text: "" },
        { name: "absent brand", changes: { brand: null }, id: "brand", text: "Unknown processor" },
        { name: "empty brand", changes: { brand: "" }, id: "brand", text: "Unknown processor" },
        { name: "clock absent", changes: { mhz: null }, id: "clock", text: "unavailable", sub: null },
        { name: "clock zero", changes: { mhz: 0 }, id: "clock", text: "unavailable", sub: null },
        { name: "clock without a base", changes: { mhz: 2600, base_mhz: null }, id: "clock",
          text: "2600 MHz", sub: null },
        { name: "clock with a zero base", changes: { mhz: 2600, base_mhz: 0 }, id: "clock",
          text: "2600 MHz", sub: null },
        { name: "clock below its base", changes: { mhz: 1800, base_mhz: 2000 }, id: "clock",
          text: "1800 MHz 200 below the 2000 promised", sub: "200 below the 2000 promised" },
        { name: "clock at its base", changes: { mhz: 2000, base_mhz: 2000 }, id: "clock",
          text: "2000 MHz 0 above the 2000 promised", sub: "0 above the 2000 promised" },
        { name: "clock above its base", changes: { mhz: 4700, base_mhz: 2100 }, id: "clock",
          text: "4700 MHz 2600 above the 2100 promised", sub: "2600 above the 2100 promised" },
        { name: "busy rounded", changes: { utilization: 63.5, logical: 16 }, id: "load",
          text: "64% of 16 processors", sub: "of 16 processors" },
        { name: "power unknown", changes: { watts: null }, id: "power", text: "needs the helper",
          sub: "needs the helper" },
        { name: "power with its rating", changes: { watts: 21.37 }, id: "power",
          text: "21.4 W of 28 W rated", sub: "of 28 W rated" },
        { name: "power without a rating", changes: { watts: 9.04, tdp_watts: null }, id: "power",
          text: "9.0 W", sub: null },
        { name: "power with a zero rating", changes: { watts: 9.04, tdp_watts: 0 }, id: "power",
          text: "9.0 W", sub: null },
        { name: "memory in gigabytes", changes: { available_mb: 1536, total_mb: 16069.5 }, id: "memory",
          text: "1.5 GB free of 15.7 GB", sub: "of 15.7 GB" },
        { name: "memory just below the switch", changes: { available_mb: 1023.6, total_mb: 0 },
          id: "memory", text: "1024 MB free", sub: null },
        { name: "memory at the switch", changes: { available_mb: 1024, total_mb: 1023.4 }, id: "memory",
          text: "1.0 GB free of 1023 MB", sub: "of 1023 MB" },
    ];
    for (const c of cases) {
        it(c.name, async () => {
            await view.draw(braced(c.changes));
            const drawn = await row(c.id);
            assert.equal(drawn.text, c.text);
            if ("sub" in c) assert.equal(drawn.sub, c.sub);
        });
    }

    it("hides an empty reason line and shows a given one", async () => {
        await view.draw(braced({ reason: "" }));
        assert.equal(await view.page.locator("#why").isVisible(), false);
        await view.draw(braced({ reason: "Work is waiting on the disk." }));
        assert.equal(await view.page.locator("#why").isVisible(), true);
        assert.equal(await view.text("#why"), "Work is waiting on the disk.");
    });
});

describe("bottleneck bars", () => {
    function bar(id) {
        return view.page.evaluate((rowId) => {
            const element = document.getElementById(rowId);
            // The width the user sees once the bar has moved: the part of the track the fill
            // covers, in whole percents of the track.
            const fill = element.querySelector(".fill");
            fill.getAnimations().forEach((animation) => animation.finish());
            const f = fill.getBoundingClientRect();
            const track = element.querySelector(".track").getBoundingClientRect();
            const covered = Math.max(0, Math.min(f.right, track.right) - Math.max(f.left, track.left));
            return {
                value: element.querySelector(".stall-value").textContent,
                width: Math.round(covered / track.width * 100) + "%",
                classes: [...element.classList].filter((c) => c !== "stall").sort(),
                raw: element.querySelector(".stall-raw").textContent,
            };
        }, id);
    }

    const cases = [
        { stall: 0, value: "0%", width: "0%", classes: [] },
        { stall: 0.004, value: "0%", width: "1%", classes: [] },
        { stall: 0.3999, value: "40%", width: "40%", classes: [] },
        { stall: 0.4, value: "40%", width: "40%", classes: ["hot"] },
        { stall: 0.7999, value: "80%", width: "80%", classes: ["hot"] },
        { stall: 0.8, value: "80%", width: "80%", classes: ["max"] },
        { stall: 1, value: "100%", width: "100%", classes: ["max"] },
        { stall: null, value: "learning", width: "0%", classes: ["unknown"] },
    ];
    for (const c of cases) {
        it(`stall ${c.stall} on every row`, async () => {
            await view.draw(braced({ stall_cpu: c.stall, stall_memory: c.stall, stall_io: c.stall }));
            for (const id of ["st-cpu", "st-mem", "st-disk"]) {
                const drawn = await bar(id);
                assert.deepEqual([drawn.value, drawn.width, drawn.classes], [c.value, c.width, c.classes], id);
            }
        });
    }

    it("writes the raw measurements under the bars", async () => {
        await view.draw(braced({ queue: 3.25, hard_faults: 41.6, disk_ms: 0.456 }));
        const raws = await Promise.all(["st-cpu", "st-mem", "st-disk"].map(async (id) => (await bar(id)).raw));
        assert.deepEqual(raws, ["3.3 queued", "42 fetches/sec", "0.46 ms"]);
    });

    it("moves between learning, hot and max without leftover classes", async () => {
        await view.draw(braced({ stall_io: 0.85 }));
        assert.deepEqual((await bar("st-disk")).classes, ["max"]);
        await view.draw(braced({ stall_io: null }));
        assert.deepEqual((await bar("st-disk")).classes, ["unknown"]);
        const track = await view.page.evaluate(() =>
            getComputedStyle(document.querySelector("#st-disk .track")).backgroundImage);
        assert.match(track, /^repeating-linear-gradient\(135deg/);
        // The word is wider than the value column; it must stay inside the panel.
        const [word, rowBox] = await view.page.evaluate(() => {
            const range = document.createRange();
            range.selectNodeContents(document.querySelector("#st-disk .stall-value"));
            return [range.getBoundingClientRect().right, document.getElementById("st-disk").getBoundingClientRect().right];
        });
        assert.ok(word <= rowBox, `"learning" ends at ${word}, past its row at ${rowBox}`);
        await view.draw(braced({ stall_io: 0.5 }));
        assert.deepEqual((await bar("st-disk")).classes, ["hot"]);
    });

    it("fills in the hair, braced and strained colours", async () => {
        await view.draw(braced({ stall_cpu: 0.2, stall_memory: 0.5, stall_io: 0.9 }));
        // The colour change animates over 0.35 s of real time, however loaded the machine is:
        // wait for the transitions to end rather than for a fixed while.
        const fills = await view.page.evaluate(async () => {
            const elements = ["st-cpu", "st-mem", "st-disk"].map((id) => document.querySelector(`#${id} .fill`));
            await Promise.all(elements.flatMap((e) => e.getAnimations()).map((a) => a.finished));
            return elements.map((e) => getComputedStyle(e).backgroundColor);
        });
        assert.deepEqual(fills, [await cssColour("--hair"), await cssColour("--braced"), await cssColour("--strained")]);
    });
});

describe("what animates", () => {
    // Each change moves its elements over the time given, in the default easing, and halfway
    // through shows neither the old look nor the new one.
    const cases = [
        { name: "a bar's width and colour", from: { stall_cpu: 0.1 }, to: { stall_cpu: 0.9 },
          elements: { "#st-cpu .fill": { transform: 350, "background-color": 350 } } },
        { name: "the tier's colours", from: { tier: "Easy" }, to: { tier: "Strained" },
          elements: { "#tier": { color: 300 }, "#totem": { "background-color": 300 },
                      "#tb-icon": { "background-color": 300 } } },
    ];
    for (const c of cases) {
        it(`animates ${c.name}`, async () => {
            await view.draw(braced(c.from));
            await view.page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)));
            const look = () => view.page.evaluate((selectors) => selectors.map((selector) => {
                const element = document.querySelector(selector);
                const style = getComputedStyle(element);
                // The bar as the user sees it: the width of the track the fill covers.
                const box = element.getBoundingClientRect();
                const track = element.parentElement.getBoundingClientRect();
                const covered = Math.min(box.right, track.right) - Math.max(box.left, track.left);
                return [style.color, style.backgroundColor, Math.round(Math.max(covered, 0))].join(" ");
            }), Object.keys(c.elements));
            const before = await look();
            await view.draw(braced(c.to));
            const running = await view.page.evaluate((selectors) => selectors.map((selector) =>
                Object.fromEntries(document.querySelector(selector).getAnimations().map((a) => {
                    a.pause();
                    a.currentTime = a.effect.getTiming().duration / 2;
                    const easings = getComputedStyle(a.effect.target).transitionTimingFunction.split(", ");
                    return [a.transitionProperty, [a.effect.getTiming().duration, [...new Set(easings)].join()]];
                }))), Object.keys(c.elements));
            const halfway = await look();
            await view.page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
            const after = await look();
            Object.values(c.elements).forEach((animated, i) => {
                const wanted = Object.fromEntries(Object.entries(animated).map(([property, ms]) => [property, [ms, "ease"]]));
                assert.deepEqual(running[i], wanted);
                assert.notEqual(halfway[i], before[i]);
                assert.notEqual(halfway[i], after[i]);
            });
        });
    }
});

describe("graph", () => {
    function chart() {
        return view.page.evaluate(() => ({
            nodes: [...document.getElementById("chart").children].map((e) => {
                const a = {};
                for (const name of e.getAttributeNames()) a[name] = e.getAttribute(name);
                return { tag: e.tagName, text: e.textContent, ...a };
            }),
            strip: [...document.getElementById("strip").children].map((e) => e.style.backgroundColor),
        }));
    }
    const point = (utilization, cpu, memory, io, tier) => ({ utilization, cpu, memory, io, tier });

    for (const history of [[], [point(50, 0.5, 0, null, 1)]]) {
        it(`shows "collecting" with ${history.length} point(s)`, async () => {
            await view.draw(braced({ history: [point(10, 0, 0, 0, 0), point(20, 0, 0, 0, 0)] }));
            await view.draw(braced({ history }));
            const drawn = await chart();
            // The word lies over the plot, which holds nothing else (its place and proportions are
            // the layout's tests).
            assert.deepEqual(drawn.nodes, []);
            const word = await view.page.evaluate(() => {
                const element = document.getElementById("plot-word");
                return [element.hidden, element.textContent, getComputedStyle(element).color];
            });
            assert.deepEqual(word, [false, "collecting", await cssColour("--hair")]);
            assert.deepEqual(drawn.strip, []);
        });
    }

    it("draws two points across the whole width", async () => {
        await view.draw(braced({ history: [point(0, 0, 0, null, 0), point(100, 0.5, 0.25, null, 2)] }));
        const { nodes, strip } = await chart();
        assert.deepEqual(nodes.map((n) => [n.class, n.points]), [
            ["busy-area", "0.00,100.00 0.00,98.00 200.00,2.00 200.00,100.00"],
            ["busy-line", "0.00,98.00 200.00,2.00"],
            ["stall-line", "0.00,98.00 200.00,50.00"],
        ]);
        for (const line of nodes.slice(1)) {
            assert.deepEqual([line["stroke-width"], line["vector-effect"]], ["1.5", "non-scaling-stroke"]);
        }
        assert.deepEqual(strip, [await cssColour("--easy"), await cssColour("--strained")]);
    });

    it("clamps the fractions, takes the largest stall and colours the strip by tier", async () => {
        await view.draw(braced({ history: [
            point(150, 1.5, 0, null, 1),
            point(-5, -1, 0.05, null, 0),
            point(50, 0.1, 0.2, 0.7, 7),
        ] }));
        const { nodes, strip } = await chart();
        assert.equal(nodes[1].points, "0.00,2.00 100.00,98.00 200.00,50.00");
        // The missing disk stall counts as 0; the second point's largest is memory.
        assert.equal(nodes[2].points, "0.00,2.00 100.00,93.20 200.00,30.80");
        assert.deepEqual(strip, [await cssColour("--braced"), await cssColour("--easy"), await cssColour("--easy")]);
        const fills = nodes.map((n) => [n.fill, n.stroke]);
        assert.deepEqual(fills, [["#dbe6f2", undefined], ["none", "#4a7ba7"], ["none", "#b13b2f"]]);
    });

    it("keeps equal-width strip segments for a full five minutes", async () => {
        const history = Array.from({ length: 300 }, (_, i) => point(i % 100, 0, 0, null, i % 3));
        await view.draw(braced({ history }));
        const widths = await view.page.evaluate(() =>
            [...document.getElementById("strip").children].map((e) => e.getBoundingClientRect().width));
        assert.equal(widths.length, 300);
        assert.ok(Math.max(...widths) - Math.min(...widths) < 0.02); // layout rounds to 1/64 px
        const xs = (await chart()).nodes[1].points.split(" ").map((p) => p.split(",")[0]);
        assert.deepEqual([xs[0], xs[1], xs[299]], ["0.00", "0.67", "200.00"]);
    });
});

describe("findings", () => {
    function cards() {
        return view.page.evaluate(() => ({
            cards: [...document.querySelectorAll("#verdicts .card")].map((card) => ({
                kind: card.querySelector(".card-kind").textContent,
                detail: card.querySelector(".card-detail").textContent,
                cause: card.querySelector(".card-cause") ? card.querySelector(".card-cause").textContent : null,
                bold: card.querySelector(".card-cause b") ? card.querySelector(".card-cause b").textContent : null,
                action: card.querySelector(".card-action") ? card.querySelector(".card-action").textContent : null,
                none: card.querySelector(".card-none") ? card.querySelector(".card-none").textContent : null,
                border: getComputedStyle(card).borderLeftColor,
            })),
            more: document.querySelector("#verdicts .more") ? document.querySelector("#verdicts .more").textContent : null,
        }));
    }
    const finding = (severity, cause = null, action = null) =>
        ({ kind: "Close to the temperature limit", severity, detail: "d", basis: "b", cause, action });

    it("shows two cards and counts the one left out", async () => {
        await view.draw(braced({}));
        const drawn = await cards();
        assert.equal(drawn.cards.length, 2);
        assert.deepEqual(drawn.cards[0], {
            kind: "Running below the promised speed",
            detail: "The clock is 1800 MHz, 300 below the base of 2100 MHz.",
            cause: "Caused by Build tools (3)", bold: "Build tools (3)",
            action: "Close it if you are not using it.", none: null, border: await cssColour("--braced"),
        });
        assert.deepEqual([drawn.cards[1].cause, drawn.cards[1].action, drawn.cards[1].none],
            [null, null, "No clear cause."]);
        assert.equal(drawn.more, "and 1 more");
    });

    it("borders only Degraded in the braced colour", async () => {
        await view.draw(braced({ verdicts: [finding("Ok"), finding("OutOfSpec"), finding("Degraded"),
            finding("Ok"), finding("Ok")] }));
        let drawn = await cards();
        const strained = await cssColour("--strained");
        assert.deepEqual(drawn.cards.map((c) => c.border), [strained, strained]);
        assert.equal(drawn.more, "and 3 more");
        await view.draw(braced({ verdicts: [finding("Degraded"), finding("Ok")] }));
        drawn = await cards();
        assert.deepEqual(drawn.cards.map((c) => c.border), [await cssColour("--braced"), strained]);
        assert.equal(drawn.more, null);
    });

    it("empties the card area when there are none", async () => {
        await view.draw(braced({}));
        await view.draw(braced({ verdicts: [] }));
        assert.equal(await view.page.evaluate(() => document.getElementById("verdicts").childNodes.length), 0);
    });

    it("shows a cause and its advice as text, never as markup", async () => {
        const cause = '<img src=x onerror="window.__pwned=1">&amp; \'q\'';
        const action = "<b>Close</b> it & go";
        await view.draw(braced({ verdicts: [finding("Ok", cause, action)] }));
        const drawn = await cards();
        assert.equal(drawn.cards[0].bold, cause);
        assert.equal(drawn.cards[0].action, action);
        const injected = await view.page.evaluate(() => [document.querySelectorAll("#verdicts img, .card-action b").length,
            window.__pwned]);
        assert.deepEqual(injected, [0, undefined]);
    });
});

describe("running list", () => {
    function list() {
        return view.page.evaluate(() => ({
            head: document.getElementById("running-head").textContent,
            rows: [...document.querySelectorAll("#running .run-row")].map((r) => ({
                cells: [...r.children].map((c) => c.textContent),
                container: r.classList.contains("container"),
            })),
        }));
    }

    const heads = [["cpu", "Running \u00b7 by processor"], ["memory", "Running \u00b7 by memory"],
        ["disk", "Running \u00b7 by memory"], ["", "Running"], ["constructor", "Running"]];
    for (const [driver, head] of heads) {
        it(`heads the list for driver "${driver}"`, async () => {
            await view.draw(braced({ driver }));
            assert.equal((await list()).head, head);
        });
    }

    it("writes one row per culprit with containers under their Docker row", async () => {
        await view.draw(braced({}));
        const drawn = await list();
        assert.deepEqual(drawn.rows.map((r) => [r.cells, r.container]), [
            [["application", "cpu", "memory"], false],
            [["Build tools (3)", "38.3%", "1.5 GB"], false],
            [["Docker", "12.5%", "4.1 GB"], false],
            [["\u21b3 postgres", "6.0%", "812 MB / 2.0 GB"], true],
            [["\u21b3 cache", "1.3%", "96 MB"], true],
            [["Web browser (12)", "4.8%", "2.8 GB"], false],
            [["Editor", "0.5%", "640 MB"], false],
        ]);
        const indent = await view.page.evaluate(() =>
            getComputedStyle(document.querySelector("#running .container .run-name")).paddingLeft);
        assert.equal(indent, "13px");
    });

    it("leaves out a zero limit and shows names with markup characters as text", async () => {
        const name = "a<b>x</b> & \"c\" 'd' &lt;";
        await view.draw(braced({ running: [
            { name, cpu: 2, memory_mb: 100, is_container: false, limit_mb: null },
            { name: "box", cpu: 0.04, memory_mb: 1023.6, is_container: true, limit_mb: 0 },
            { name: "x".repeat(300), cpu: 0, memory_mb: 5, is_container: false, limit_mb: null },
        ] }));
        const drawn = await list();
        assert.deepEqual(drawn.rows[1].cells, [name, "2.0%", "100 MB"]);
        assert.deepEqual(drawn.rows[2].cells, ["\u21b3 box", "0.0%", "1024 MB"]);
        const layout = await view.page.evaluate(() => ({
            markup: document.querySelectorAll("#running b").length,
            rowWidth: document.querySelectorAll("#running .run-row")[3].getBoundingClientRect().width,
            listWidth: document.getElementById("running").getBoundingClientRect().width,
            ellipsis: getComputedStyle(document.querySelectorAll("#running .run-name")[2]).textOverflow,
        }));
        assert.deepEqual(layout.markup, 0);
        assert.equal(layout.rowWidth, layout.listWidth);
        assert.equal(layout.ellipsis, "ellipsis");
    });
});

describe("temperature", () => {
    function block() {
        return view.page.evaluate(() => {
            const $ = (id) => document.getElementById(id);
            return {
                tiles: [...$("zones").children].map((t) => ({
                    band: [...t.classList].filter((c) => c !== "tile").join(" "),
                    label: t.querySelector(".tile-label").textContent,
                    value: t.querySelector(".tile-value").textContent,
                })),
                zones: !$("zones").hidden,
                note: $("temp-note").textContent,
                enable: $("enable").hidden ? null : $("enable").textContent,
            };
        });
    }
    const zone = (label, celsius, band = null) => ({ label, celsius, band });

    it("draws the core zones as banded tiles", async () => {
        await view.draw(braced({}));
        const drawn = await block();
        assert.equal(drawn.zones, true);
        assert.equal(drawn.note, "");
        assert.deepEqual(drawn.tiles.map((t) => [t.band, t.label, t.value]), [
            ["normal", "core #0", "61\u00b0C"], ["normal", "core #1", "75\u00b0C"],
            ["warm", "core #2", "76\u00b0C"], ["warm", "core #3", "85\u00b0C"],
            ["hot", "core #4", "86\u00b0C"], ["hot", "core #5", "95\u00b0C"],
            ["atlimit", "core #6", "97\u00b0C"], ["atlimit", "core #7", "101\u00b0C"],
        ]);
        const colours = await view.page.evaluate(() => [...document.querySelectorAll("#zones .tile")]
            .filter((_, i) => i % 2 === 0).map((t) => [getComputedStyle(t).backgroundColor,
                getComputedStyle(t.querySelector(".tile-value")).color]));
        assert.deepEqual(colours, [
            ["rgb(228, 241, 234)", await cssColour("--easy")],
            ["rgb(251, 242, 216)", "rgb(138, 108, 8)"],
            ["rgb(253, 234, 219)", "rgb(179, 86, 15)"],
            ["rgb(251, 227, 224)", await cssColour("--strained")],
        ]);
    });

    it("shows eight of sixteen core zones, in list order, whatever the letter case", async () => {
        const labels = ["Core 8", "core 9", "CORE 10", "Core11", "Core 12", "Core 13", "Core 14", "Core 15",
            "Core 0", "Core 1", "Core 2", "Core 3", "Core 4", "Core 5", "Core 6", "Core 7"];
        await view.draw(braced({ temp_zones: [zone("CCD1", 70, "normal"), ...labels.map((l) => zone(l, 50))] }));
        const drawn = await block();
        assert.deepEqual(drawn.tiles.map((t) => t.label),
            ["core #8", "core #9", "core #10", "core #11", "core #12", "core #13", "core #14", "core #15"]);
        // A zone without a band is an uncoloured tile.
        assert.equal(drawn.tiles[0].band, "");
        const background = await view.page.evaluate(() => getComputedStyle(document.querySelector("#zones .tile")).backgroundColor);
        assert.equal(background, await cssColour("--well"));
    });

    it("gives no tiles for whole-die zones and says why", async () => {
        const dies = [zone("CCD1", 70.2, "normal"), zone("CCD2", 71, "normal"), zone("CPU Package", 80)];
        await view.draw(braced({}));
        await view.draw(braced({ temp_zones: dies, temp_available: true }));
        let drawn = await block();
        assert.deepEqual([drawn.tiles, drawn.zones, drawn.note], [[], false, "No per core sensor."]);
        await view.draw(braced({ temp_zones: [], temp_available: false,
            temp_reason: "The helper is running but has not published a reading yet." }));
        drawn = await block();
        assert.deepEqual([drawn.zones, drawn.note], [false, "The helper is running but has not published a reading yet."]);
    });

    it("shows a zone number with markup characters as text", async () => {
        await view.draw(braced({ temp_zones: [zone("Core <i>9</i>&", 40)] }));
        const drawn = await block();
        assert.equal(drawn.tiles[0].label, "core #<i>9</i>&");
        assert.equal(await view.page.evaluate(() => document.querySelectorAll("#zones i").length), 0);
    });

    const offers = [
        { available: false, offerable: true, enable: "Enable temperature" },
        { available: true, offerable: true, enable: "Update helper" },
        { available: true, offerable: false, enable: null },
        { available: false, offerable: false, enable: null },
    ];
    for (const c of offers) {
        it(`offers the button: available ${c.available}, offerable ${c.offerable}`, async () => {
            await view.draw(braced({ temp_available: c.available, temp_offerable: c.offerable }));
            assert.equal((await block()).enable, c.enable);
        });
    }
});

describe("stamp", () => {
    const cases = [
        { time: "2026-12-15T14:05:09Z", locale: "en-US", stamp: "14:05:09" },
        { time: "2026-12-15T09:03:07Z", locale: "en-US", stamp: "09:03:07" },
        { time: "2026-12-15T00:00:05Z", locale: "en-GB", stamp: "00:00:05" },
        { time: "2026-12-15T23:59:59Z", locale: "de-DE", stamp: "23:59:59" },
    ];
    for (const c of cases) {
        it(`writes ${c.stamp} on a 24-hour clock in ${c.locale}`, async () => {
            const page = await h.open({ status: braced({}), time: c.time, locale: c.locale });
            assert.equal(await page.text("#stamp"), c.stamp);
            await page.close();
        });
    }
});

describe("failures", () => {
    it("keeps the last drawing when get_status is rejected", async () => {
        const page = await h.open({ status: braced({}) });
        const before = await page.page.evaluate(() => document.getElementById("app").innerHTML);
        await page.reply("get_status", { kind: "error", text: "status lock broken" });
        await page.tick(2000);
        assert.equal(await page.page.evaluate(() => document.getElementById("app").innerHTML), before);
        assert.ok(page.consoleErrors.some((e) => e.includes("status lock broken")), page.consoleErrors.join("\n"));
        await page.close();
    });

    it("leaves the later regions unchanged when a drawing fails part-way", async () => {
        const page = await h.open({ status: braced({}) });
        const stamp = await page.text("#stamp");
        const running = await page.page.evaluate(() => document.getElementById("running").innerHTML);
        // A finding that is not an object breaks step 11; steps 12 to 14 must not run.
        await page.draw(braced({ tier: "Strained", brand: "Other", verdicts: [null], running: [] }));
        assert.deepEqual([await page.text("#tier"), await page.text("#brand")], ["Strained", "Other"]);
        assert.equal(await page.page.evaluate(() => document.getElementById("running").innerHTML), running);
        assert.equal(await page.text("#stamp"), stamp);
        assert.equal(page.consoleErrors.length, 1);
        // The next good answer draws everything again.
        await page.draw(braced({ running: [] }));
        assert.equal(await page.text("#stamp"), "14:05:13");
        await page.close();
    });
});
