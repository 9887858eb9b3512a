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
    xs: chart ? drawn_rounds : 0,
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

// Waits until the chart has drawn `count` rounds (and `also` holds).
async function drawn(page, count, also) {
  await page.waitForFunction(([n, extra]) => chart !== null && drawn_rounds === n &&
    (extra === null || eval(extra)), [count, also ? `(${also})()` : null], { timeout: 10000 });
}

async function check(page, errors) {
  const scripts = await page.evaluate(() => document.scripts.length);
  assert.ok(await page.evaluate(() => typeof uPlot === "function"), "uPlot loaded from latency/");
  assert.equal((await chart_state(page)).empty_shown, true, "an empty page says how to fill it");

  for (let round = 1; round <= 12; ++round)
    await page.evaluate(round_command(round));
  // Rounds coming faster than the chart redraws are drawn together.
  await drawn(page, 12);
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
  assert.equal(await page.evaluate(() => draw_timer), null, "nor is a redraw waiting");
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
  await drawn(page, 3600);
  state = await chart_state(page);
  assert.equal(state.xs, 3600);
  assert.equal(await page.evaluate(() => rounds[0].round), 101, "the oldest rounds leave first");
  assert.deepEqual(state.labels, ["hop 1", "hop 2"]);
  assert.deepEqual(await page.evaluate(() => [xs.length, columns[1].length, columns[2].length]),
    [3600, 3600, 3600], "the series keep what the rounds keep");
  assert.equal(await page.evaluate(() => losses[2].length), 360, "and so do the loss ticks");
  // The chart draws as many points as it has room for, each the mean of
  // its rounds, the first at the first kept round's time.
  const drawn_view = await page.evaluate(() => ({
    points: chart.data[0].length, room: view_room(), per: view.per,
    first_x: chart.data[0][0], first_kept: rounds[0].seconds,
    hop1: Array.from(new Set(chart.data[1])), hop2: Array.from(new Set(chart.data[2])),
  }));
  assert.ok(drawn_view.points <= drawn_view.room && drawn_view.points >= drawn_view.room / 4,
    `${drawn_view.points} points for room of ${drawn_view.room}`);
  assert.ok(drawn_view.per > 1);
  assert.ok(Math.abs(drawn_view.first_x - drawn_view.first_kept) <= drawn_view.per * 0.1 + 1e-9);
  assert.deepEqual([drawn_view.hop1, drawn_view.hop2], [[1.5], [2.5]], "lost rounds are no point");
  // A bucket's point is the mean of its hop's answers.
  await page.evaluate(() => {
    latency_reset();
    const list = [];
    for (let round = 0; round < 2048; ++round) list.push([round, round * 0.1, [round % 2 ? 3 : 1]]);
    latency_rounds(list);
  });
  await drawn(page, 2048);
  assert.deepEqual(await page.evaluate(() => [view.per > 1, Array.from(new Set(chart.data[1]))]),
    [true, [2]]);
  await page.evaluate(() => {
    latency_reset();
    const list = [];
    for (let round = 1; round <= 3700; ++round)
      list.push([round, round * 0.1, [1.5, round % 10 === 0 ? -1 : 2.5]]);
    latency_rounds(list);
  });
  await drawn(page, 3600);

  // A full history, then a round at a time: each round adds its point and
  // drops the oldest, and the series stay the same arrays, grown in place
  // rather than made again from the history.
  const same = await page.evaluate(() => { window.kept_xs = xs; window.kept_hop1 = columns[1]; return true; });
  assert.ok(same);
  for (let round = 3701; round <= 3710; ++round)
    await page.evaluate(`latency_round(${round}, ${round * 0.1}, [1.5, ${round % 10 === 0 ? -1 : 2.5}, 7]);`);
  await drawn(page, 3600, () => chart.series.length === 4);
  assert.deepEqual(await page.evaluate(() => [xs === kept_xs, columns[1] === kept_hop1, rounds[0].round,
    columns[3].filter((v) => v !== null).length]), [true, true, 111, 10],
    "a new hop's series is null before its first answer");
  // A hop whose answers all left the history leaves the chart.
  await page.evaluate(() => {
    const list = [];
    for (let round = 4001; round <= 7700; ++round) list.push([round, round * 0.1, [1.5]]);
    latency_rounds(list);
  });
  await drawn(page, 3600, () => chart.series.length === 2);
  assert.deepEqual((await chart_state(page)).labels, ["hop 1"]);
  assert.deepEqual(await page.evaluate(() => Object.keys(losses)), [], "no loss ticks left");

  // Rounds that come between two redraws are drawn by one: forty rounds
  // sent at once, one redraw.
  await page.evaluate(() => {
    window.redraws = 0;
    chart.hooks.draw.push(() => { ++window.redraws; });
    for (let round = 7701; round <= 7740; ++round) latency_round(round, round * 0.1, [1.5]);
  });
  assert.equal(await page.evaluate(() => draw_timer !== null), true, "a redraw waits");
  await page.waitForFunction(() => draw_timer === null && rounds[rounds.length - 1].round === 7740);
  assert.equal(await page.evaluate(() => window.redraws), 1);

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
