// A page of the window (map, latency) in headless Chromium with a fresh
// profile, loaded from file:// as the window loads it. Nothing leaves the
// machine: only file:// and data: are served, and the page must ask for
// nothing else. `check(page, errors)` gets the page's errors and console
// errors as they come.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { chromium } = require("playwright-core");

async function with_page(page_file, check) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "pathfinch-chromium-"));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--disable-quic", "--no-first-run"],
    viewport: { width: 1000, height: 640 },
  });
  const errors = [];
  const blocked = [];
  try {
    const page = await browser.newPage();
    await page.route("**/*", (route) => {
      const url = route.request().url();
      if (url.startsWith("file:") || url.startsWith("data:")) return route.continue();
      blocked.push(url);
      return route.abort();
    });
    page.on("pageerror", (e) => errors.push(`page error: ${e.message}`));
    page.on("console", (m) => { if (m.type() === "error") errors.push(`console: ${m.text()}`); });
    await page.goto(pathToFileURL(page_file).href, { waitUntil: "load" });
    await check(page, errors);
    assert.deepEqual(blocked, [], "the page asks for nothing outside its folder");
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// Runs main, printing the failure and exiting 1 on any error.
function run(main) {
  main().catch((e) => {
    console.error(e && e.stack ? e.stack : e);
    process.exit(1);
  });
}

module.exports = { with_page, run };
