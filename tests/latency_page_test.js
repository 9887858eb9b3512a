// The Latency page in headless Chromium, loaded from file:// as the window
// loads it, driven with the commands the window sends.
// Usage: node tests/latency_page_test.js <build dir holding latency.html>
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { with_page, run } = require("./page_browser.js");

const build_dir = path.resolve(process.argv[2] || "build");
const page_file = path.join(build_dir, "latency.html");
const artifacts = path.join(build_dir, "test-artifacts");

// What the chart holds: its series labels and, per series, the points drawn.
async function chart_state(page) {
  return page.evaluate(() => ({
    empty_shown: document.getElementById("empty").style.display !== "none",
    labels: chart ? chart.series.slice(1).map((s) => s.label) : [],
    points: chart ? chart.data.slice(1).map((d) => d.filter((v) => v !== null).length) : [],
    xs: chart ? chart.data[0].length : 0,
    widths: chart ? chart.series.slice(1).map((s) => s.width) : [],
    canvas: document.querySelectorAll("canvas").length,
  }));
}

// Rounds as the window sends them: hop 1 and 2 answer, hop 3 loses every
// third round, hop 4 is the destination; hops behind it are null.
function round_command(round) {
  const values = new Array(29).fill(null);
  values[0] = 0.4 + (round % 3) * 0.05;
  values[1] = 1.2 + (round % 5) * 0.1;
  values[2] = round % 3 === 0 ? -1 : 5.5 + (round % 2);
  values[3] = 9.75;
  return `latency_round(${round}, ${(round - 1).toFixed(3)}, [${values.map((v) => (v === null ? "null" : v)).join(",")}]);`;
}

async function check(page, errors) {
  const scripts = await page.evaluate(() => document.scripts.length);
  assert.ok(await page.evaluate(() => typeof uPlot === "function"), "uPlot loaded from latency/");
  assert.equal((await chart_state(page)).empty_shown, true, "an empty page says how to fill it");

  for (let round = 1; round <= 12; ++round)
    await page.evaluate(round_command(round));
  let state = await chart_state(page);
  assert.equal(state.empty_shown, false);
  assert.deepEqual(state.labels, ["hop 1", "hop 2", "hop 3", "hop 4"]);
  assert.equal(state.xs, 12);
  assert.deepEqual(state.points, [12, 12, 8, 12], "lost rounds leave gaps");

  // Hidden (another page of the window shown), the chart keeps the rounds
  // and draws them when it shows again.
  const set_hidden = (hidden) => page.evaluate((value) => {
    Object.defineProperty(document, "hidden", { configurable: true, get: () => value });
    document.dispatchEvent(new Event("visibilitychange"));
  }, hidden);
  await set_hidden(true);
  for (let round = 13; round <= 14; ++round)
    await page.evaluate(round_command(round));
  assert.equal((await chart_state(page)).xs, 12, "a hidden chart is not redrawn");
  await set_hidden(false);
  assert.equal((await chart_state(page)).xs, 14, "shown again, it draws what came meanwhile");

  await page.evaluate("latency_highlight([2, 4]);");
  state = await chart_state(page);
  assert.ok(state.widths[1] > state.widths[0] && state.widths[3] > state.widths[2], "chosen hops drawn bold");
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, "latency-page.png") });
  await page.evaluate("latency_highlight([]);");

  // The history at once, when the page loads after the trace began; the
  // page keeps the last 3,600 rounds.
  await page.evaluate("latency_reset();");
  await page.evaluate(() => {
    const list = [];
    for (let round = 1; round <= 3700; ++round)
      list.push([round, round * 0.1, [1.5, round % 10 === 0 ? -1 : 2.5]]);
    latency_rounds(list);
  });
  state = await chart_state(page);
  assert.equal(state.xs, 3600);
  assert.equal(await page.evaluate(() => rounds[0].round), 101, "the oldest rounds leave first");
  assert.deepEqual(state.labels, ["hop 1", "hop 2"]);

  // Whatever reaches the page, it raises nothing.
  await page.evaluate(() => {
    latency_round();
    latency_round("x", 1, [1]);
    latency_round(1, NaN, [1]);
    latency_round(5000, 500, "not a list");
    latency_round(5001, 501, [Infinity, -7, "3", { a: 1 }, 1e999]);
    latency_rounds(null);
    latency_rounds([null, 5, [1], ["a", 2, [1]]]);
    latency_highlight("2");
    latency_highlight([0, 30, "4", null]);
  });
  assert.equal(await page.evaluate(() => document.querySelectorAll("img").length + document.scripts.length),
    scripts, "nothing added to the page but the chart");

  await page.evaluate("latency_reset();");
  state = await chart_state(page);
  assert.equal(state.empty_shown, true, "a new trace starts on an empty chart");
  assert.equal(state.canvas, 0);

  assert.deepEqual(errors, [], "no page error or console error");
}

async function main() {
  assert.ok(fs.existsSync(page_file), `${page_file} exists`);
  for (const f of ["uPlot.iife.min.js", "uPlot.min.css"])
    assert.ok(fs.existsSync(path.join(build_dir, "latency", f)), `latency/${f} beside the page`);

  await with_page(page_file, check);
  console.log(`latency page: all checks passed; screenshot ${path.join(artifacts, "latency-page.png")}`);
}

run(main);
