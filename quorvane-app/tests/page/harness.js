// Loads the embedded page in Debian's headless Chromium, served from quorvane-app/dist at an
// origin of its own with the window's content security policy, and replaces the shell's call
// object with a stub that records every call and answers from recorded Status texts.
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const DIST = path.resolve(__dirname, "../../dist");
const ORIGIN = "http://quorvane.test";
const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'";
const ASSETS = {
    "/index.html": "text/html; charset=utf-8",
    "/totem-easy-128.png": "image/png",
    "/totem-braced-128.png": "image/png",
    "/totem-strained-128.png": "image/png",
};
const CHROMIUM = process.env.QUORVANE_CHROMIUM || "/usr/lib/chromium/chromium";
const FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
];
const SCREENSHOTS =
    process.env.QUORVANE_SCREENSHOTS || path.resolve(__dirname, "../../../build/page/screenshots");

// The footer as the build fills it from the settings header (here a test one).
const FILL = path.resolve(__dirname, "../../tools/fill_page_settings.cmake");
const SETTINGS = {
    maker: "Test Maker & Sons",
    contact: "contact@maker.test",
    repository: "repo.maker.test/quorvane",
};

function fixture(name) {
    return fs.readFileSync(path.join(__dirname, "fixtures", name), "utf8");
}

// A recorded Status with some fields replaced, as the JSON text the program would send.
function statusText(base, changes = {}) {
    return JSON.stringify({ ...JSON.parse(fixture(base)), ...changes });
}

function fillPage(output) {
    execFileSync("cmake", [`-DPAGE=${path.join(DIST, "index.html")}`,
        `-DSETTINGS=${path.join(__dirname, "fixtures", "app_settings.hpp")}`, `-DOUTPUT=${output}`,
        "-P", FILL]);
    return fs.readFileSync(output);
}

// Runs in the page before its own script: the stand-in for window.quorvane.invoke.
function installStub() {
    const stub = {
        calls: [],
        replies: {},
        held: [],
    };
    const layout = () => {
        const parent = (id) => {
            const element = document.getElementById(id);
            return element && element.parentElement ? element.parentElement.id : null;
        };
        const compact = document.getElementById("compact");
        return {
            body: document.body ? document.body.className : null,
            totem: parent("totem"),
            graph: parent("graph-panel"),
            temp: parent("temp"),
            drag: compact ? compact.getAttribute("data-drag-region") : null,
        };
    };
    stub.release = (name, ok, payload) => {
        const index = stub.held.findIndex((h) => h.name === name);
        const [held] = stub.held.splice(index, 1);
        if (ok) held.resolve(payload);
        else held.reject(payload);
    };
    // The document's visibility as the test sets it: headless Chromium never hides its pages.
    let visibility = "visible";
    Object.defineProperty(Document.prototype, "visibilityState", { configurable: true, get: () => visibility });
    Object.defineProperty(Document.prototype, "hidden", { configurable: true, get: () => visibility === "hidden" });
    stub.setVisibility = (state) => {
        visibility = state;
        document.dispatchEvent(new Event("visibilitychange"));
    };
    window.__stub = stub;
    window.quorvane = {
        invoke(name, args) {
            stub.calls.push({
                name,
                args: args === undefined ? null : JSON.parse(JSON.stringify(args)),
                at: Date.now(),
                layout: layout(),
            });
            const reply = stub.replies[name] || { kind: "value", text: "null" };
            if (reply.kind === "value") return Promise.resolve(JSON.parse(reply.text));
            // The shell rejects with the command's error text itself.
            if (reply.kind === "error") return Promise.reject(reply.text);
            return new Promise((resolve, reject) => stub.held.push({ name, resolve, reject }));
        },
    };
}

class Harness {
    async start() {
        this.home = fs.mkdtempSync(path.join(os.tmpdir(), "quorvane-page-"));
        this.page = fillPage(path.join(this.home, "index.html"));
        this.browser = await chromium.launch({
            executablePath: CHROMIUM,
            args: FLAGS,
            env: {
                ...process.env,
                HOME: this.home,
                XDG_CONFIG_HOME: path.join(this.home, "config"),
                XDG_CACHE_HOME: path.join(this.home, "cache"),
                XDG_DATA_HOME: path.join(this.home, "data"),
            },
        });
    }

    async stop() {
        if (this.browser) await this.browser.close();
        fs.rmSync(this.home, { recursive: true, force: true });
    }

    // Opens the page with get_status answering `status` (a JSON text), or held when absent.
    // The page's timers run on a controlled clock starting at `time`.
    // `shell`, when given, takes the stub's place: init scripts ([script, arg] pairs) that
    // install the shell's own side in the page.
    async open({ status, viewport = { width: 900, height: 588 }, locale = "en-US",
                 time = "2026-12-15T14:05:09Z", replies = {}, shell } = {}) {
        const context = await this.browser.newContext({ viewport, locale, timezoneId: "UTC" });
        const page = await context.newPage();
        const view = new PageView(context, page, this.page);
        await page.route("**/*", (route) => view.serve(route));
        page.on("console", (message) => {
            if (message.type() === "error") view.consoleErrors.push(message.text());
        });
        page.on("pageerror", (error) => view.pageErrors.push(String(error)));
        if (shell) {
            for (const [script, arg] of shell) await page.addInitScript(script, arg);
        } else {
            await page.addInitScript(installStub);
            const initial = { get_status: status === undefined ? { kind: "hold" } : { kind: "value", text: status } };
            await page.addInitScript((all) => Object.assign(window.__stub.replies, all), { ...initial, ...replies });
        }
        // Installed a moment early, then paused on `time`: the page's timers run only when a test
        // moves the clock.
        await page.clock.install({ time: new Date(Date.parse(time) - 1000) });
        await page.clock.pauseAt(new Date(time));
        await page.goto(ORIGIN + "/index.html");
        await view.settle();
        return view;
    }
}

class PageView {
    constructor(context, page, html) {
        this.context = context;
        this.html = html;
        this.page = page;
        this.requests = [];
        this.foreign = [];
        this.consoleErrors = [];
        this.pageErrors = [];
    }

    async serve(route) {
        const url = new URL(route.request().url());
        if (url.origin !== ORIGIN || !(url.pathname in ASSETS)) {
            this.foreign.push(url.href);
            return route.fulfill({ status: 404, body: "" });
        }
        this.requests.push(url.pathname);
        const file = path.join(DIST, url.pathname);
        if (url.pathname !== "/index.html" && !fs.existsSync(file)) return route.fulfill({ status: 404, body: "" });
        const body = url.pathname === "/index.html" ? this.html : fs.readFileSync(file);
        return route.fulfill({
            status: 200,
            headers: { "content-type": ASSETS[url.pathname], "content-security-policy": CSP },
            body,
        });
    }

    // Lets the answers of calls already made reach the page.
    async settle() {
        await this.page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
        await this.page.evaluate(() => Promise.resolve());
    }

    async reply(name, reply) {
        await this.page.evaluate(([n, r]) => { window.__stub.replies[n] = r; }, [name, reply]);
    }

    // Answers the next poll with `status` and lets the page draw it.
    async draw(status) {
        await this.reply("get_status", { kind: "value", text: status });
        await this.tick(2000);
    }

    async tick(ms) {
        await this.page.clock.runFor(ms);
        await this.settle();
    }

    async calls(name) {
        const all = await this.page.evaluate(() => window.__stub.calls);
        return name ? all.filter((c) => c.name === name) : all;
    }

    async release(name, ok, payload) {
        await this.page.evaluate(([n, o, p]) => window.__stub.release(n, o, p), [name, ok, payload]);
        await this.settle();
    }

    // Hides or shows the document, as the window shell does when the window is put away.
    async setVisibility(state) {
        await this.page.evaluate((s) => window.__stub.setVisibility(s), state);
        await this.settle();
    }

    // Starts recording every change made to the document from now on.
    async watch() {
        await this.page.evaluate(() => {
            const named = (node) => {
                let element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
                while (element !== null && !element.id) element = element.parentElement;
                return element === null ? null : element.id;
            };
            const describe = (record) => ({ id: named(record.target), type: record.type,
                                            attribute: record.attributeName });
            window.__changes = [];
            window.__watcher = new MutationObserver((records) => window.__changes.push(...records.map(describe)));
            window.__watcher.observe(document.documentElement,
                { subtree: true, childList: true, attributes: true, characterData: true });
            window.__takeChanges = () => {
                const all = [...window.__changes, ...window.__watcher.takeRecords().map(describe)];
                window.__changes = [];
                return all;
            };
        });
    }

    // The changes since watch() or the last call: the id of the nearest element that has one,
    // the kind of change and the attribute changed.
    changes() {
        return this.page.evaluate(() => window.__takeChanges());
    }

    text(selector) {
        return this.page.locator(selector).evaluate((element) => element.textContent);
    }

    async close() {
        await this.context.close();
    }

    async screenshot(name) {
        fs.mkdirSync(SCREENSHOTS, { recursive: true });
        // The look once the page's fades and moving bars have ended, not a moment of them.
        await this.page.screenshot({ path: path.join(SCREENSHOTS, name + ".png"), animations: "disabled" });
    }
}

module.exports = { Harness, fixture, statusText, SETTINGS };
