// The Paths page in headless Chromium, loaded from file:// as the window
// loads it, driven with the statements the window sends.
// Usage: node tests/paths_page_test.js <build dir holding paths.html>
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { with_page, run } = require("./page_browser.js");

const build_dir = path.resolve(process.argv[2] || "build");
const page_file = path.join(build_dir, "paths.html");
const artifacts = path.join(build_dir, "test-artifacts");

const empty_shown = (page) =>
  page.evaluate(() => document.getElementById("empty").style.display !== "none");

// A trace through a 2-way diamond at hop 2 and a 3-way one at hop 4, as
// paths_graph_command writes it.
const diamond = "paths_graph([" +
  "{id : '10.0.0.1', hop : 0, kind : 'local'}, {id : '10.0.1.1', hop : 1, kind : 'router'}, " +
  "{id : '10.1.2.2', hop : 2, kind : 'router'}, {id : '10.1.1.2', hop : 2, kind : 'router'}, " +
  "{id : '10.0.3.1', hop : 3, kind : 'router'}, " +
  "{id : '10.3.1.2', hop : 4, kind : 'router'}, {id : '10.3.2.2', hop : 4, kind : 'router'}, " +
  "{id : '10.3.3.2', hop : 4, kind : 'router'}, {id : '10.0.9.2', hop : 5, kind : 'destination'}], [" +
  "{from : '10.0.0.1', to : '10.0.1.1', hop : 0, flows : 3}, " +
  "{from : '10.0.1.1', to : '10.1.2.2', hop : 1, flows : 2}, " +
  "{from : '10.0.1.1', to : '10.1.1.2', hop : 1, flows : 1}, " +
  "{from : '10.1.2.2', to : '10.0.3.1', hop : 2, flows : 2}, " +
  "{from : '10.1.1.2', to : '10.0.3.1', hop : 2, flows : 1}, " +
  "{from : '10.0.3.1', to : '10.3.1.2', hop : 3, flows : 1}, " +
  "{from : '10.0.3.1', to : '10.3.2.2', hop : 3, flows : 1}, " +
  "{from : '10.0.3.1', to : '10.3.3.2', hop : 3, flows : 1}, " +
  "{from : '10.3.1.2', to : '10.0.9.2', hop : 4, flows : 1}, " +
  "{from : '10.3.2.2', to : '10.0.9.2', hop : 4, flows : 1}, " +
  "{from : '10.3.3.2', to : '10.0.9.2', hop : 4, flows : 1}]);";

async function check(page, errors) {
  assert.ok(await page.evaluate(() => typeof cytoscape === "function"), "Cytoscape loaded from paths/");
  assert.equal(await empty_shown(page), true, "an empty page says how to fill it");
  const scripts = await page.evaluate(() => document.scripts.length);

  await page.evaluate(diamond);
  const state = await page.evaluate(() => paths_state());
  assert.equal(await empty_shown(page), false);
  assert.equal(state.nodes.length, 9);
  assert.equal(state.edges.length, 11);
  const at = (id) => state.nodes.find((n) => n.id === id);
  // Left to right by hop; the routers of a hop one under another.
  for (let i = 1; i < state.nodes.length; ++i) {
    const [a, b] = [state.nodes[i - 1], state.nodes[i]];
    if (a.hop < b.hop) assert.ok(a.x < b.x, `${a.id} left of ${b.id}`);
    if (a.hop === b.hop) assert.ok(a.x === b.x && a.y !== b.y, `${a.id} above ${b.id}`);
  }
  assert.equal(new Set(["10.3.1.2", "10.3.2.2", "10.3.3.2"].map((id) => at(id).y)).size, 3);
  // The colours of the results list's rows.
  assert.equal(at("10.0.0.1").fill, "rgb(255,250,205)");
  assert.equal(at("10.0.9.2").fill, "rgb(0,100,0)");
  assert.equal(at("10.1.1.2").fill, "rgb(255,255,255)");
  assert.deepEqual(state.edges.filter((e) => e.to === "10.0.3.1").map((e) => [e.from, e.flows]),
    [["10.1.2.2", 2], ["10.1.1.2", 1]]);
  // Every node is inside the view.
  const box = await page.evaluate(() => {
    const b = graph.elements().renderedBoundingBox();
    return { x1: b.x1, y1: b.y1, x2: b.x2, y2: b.y2, w: graph.width(), h: graph.height() };
  });
  assert.ok(box.x1 >= 0 && box.y1 >= 0 && box.x2 <= box.w && box.y2 <= box.h, JSON.stringify(box));
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, "paths-page.png") });

  // The next update replaces the graph: a branch gone, addresses that are
  // no markup.
  await page.evaluate(() => paths_graph(
    [{ id: "10.0.0.1", hop: 0, kind: "local" }, { id: "<b>x</b>'\"", hop: 1, kind: "router" }],
    [{ from: "10.0.0.1", to: "<b>x</b>'\"", hop: 0, flows: 1 }]));
  const replaced = await page.evaluate(() => paths_state());
  assert.deepEqual(replaced.nodes.map((n) => n.id), ["10.0.0.1", "<b>x</b>'\""]);
  assert.equal(replaced.edges.length, 1);
  assert.equal(await page.evaluate(() => document.querySelectorAll("b").length), 0);

  await check_repeat_at_800x600(page);

  // Whatever reaches the page, it raises nothing.
  await page.evaluate(() => {
    paths_graph();
    paths_graph("x", 5);
    paths_graph([null, { id: 5 }, { id: "a", hop: -3, kind: "nonsense" }, { id: "a", hop: 2 }],
      [null, { from: "a", to: "missing" }, { from: "a", to: "a", flows: "many" }]);
  });
  const odd = await page.evaluate(() => paths_state());
  assert.deepEqual(odd.nodes.map((n) => [n.id, n.hop, n.kind]), [["a", 0, "router"]]);
  assert.equal(odd.edges.length, 1);
  assert.equal(await page.evaluate(() => document.scripts.length), scripts, "nothing added to the page");

  await page.evaluate("paths_reset();");
  assert.equal(await empty_shown(page), true, "a new trace starts on an empty graph");
  assert.equal((await page.evaluate(() => paths_state())).nodes.length, 0);

  assert.deepEqual(errors, [], "no page error or console error");
}

// The ECMP bed in Repeat: hop 5's third branch went unanswered for one flow
// (an unanswered node between hop 4 and hop 6), figures on every router.
function repeat_graph(loss_at_5a) {
  const node = (id, hop, kind, loss, avg) => ({ id, hop, kind, loss, avg });
  const edge = (from, to, hop, flows, loss) => ({ from, to, hop, flows, loss });
  return [[
    node("10.0.0.1", 0, "local"), node("10.0.0.2", 1, "router", 0, 0.4),
    node("10.0.1.2", 2, "router", 0, 0.6), node("10.1.1.2", 3, "router", 0, 0.8),
    node("10.1.2.2", 3, "router", 0, 0.9), node("10.2.1.2", 4, "router", 0, 1.0),
    node("10.3.1.2", 5, "router", loss_at_5a, 1.2), node("10.3.2.2", 5, "router", 2.5, 1.3),
    node("?5<10.2.1.2", 5, "unanswered"), node("10.4.1.2", 6, "router", 0, 1.5),
    node("10.0.9.2", 7, "destination", 0, 1.7)], [
    edge("10.0.0.1", "10.0.0.2", 0, 3, 0), edge("10.0.0.2", "10.0.1.2", 1, 3, 0),
    edge("10.0.1.2", "10.1.1.2", 2, 2, 0), edge("10.0.1.2", "10.1.2.2", 2, 1, 0),
    edge("10.1.1.2", "10.2.1.2", 3, 2, 0), edge("10.1.2.2", "10.2.1.2", 3, 1, 0),
    edge("10.2.1.2", "10.3.1.2", 4, 1, loss_at_5a), edge("10.2.1.2", "10.3.2.2", 4, 1, 2.5),
    edge("10.2.1.2", "?5<10.2.1.2", 4, 1), edge("10.3.1.2", "10.4.1.2", 5, 1, 0),
    edge("10.3.2.2", "10.4.1.2", 5, 1, 0), edge("?5<10.2.1.2", "10.4.1.2", 5, 1, 0),
    edge("10.4.1.2", "10.0.9.2", 6, 3, 0)]];
}

async function check_repeat_at_800x600(page) {
  await page.setViewportSize({ width: 800, height: 600 });
  await page.evaluate(([n, e]) => paths_graph(n, e), repeat_graph(0));
  const state = await page.evaluate(() => paths_state());
  const at = (id) => state.nodes.find((n) => n.id === id);
  // Readable: every label at its own size, whole, inside the page, no two
  // nodes over each other, and the graph spread over the page.
  for (const n of state.nodes) {
    assert.ok(n.font_px >= 12, `${n.id} drawn at ${n.font_px} px`);
    assert.ok(n.box.x1 >= 0 && n.box.y1 >= 0 && n.box.x2 <= 800 && n.box.y2 <= 600, `${n.id} inside: ${JSON.stringify(n.box)}`);
  }
  for (const a of state.nodes)
    for (const b of state.nodes)
      if (a !== b) assert.ok(a.box.x2 <= b.box.x1 || b.box.x2 <= a.box.x1 || a.box.y2 <= b.box.y1 || b.box.y2 <= a.box.y1, `${a.id} clear of ${b.id}`);
  const xs = state.nodes.map((n) => n.x);
  assert.ok(Math.max(...xs) - Math.min(...xs) > 600, "the columns span the page");
  const label_fits = await page.evaluate(() => graph.nodes().every((n) => {
    const label = n.boundingBox({ includeLabels: true, includeNodes: false });
    const body = n.boundingBox({ includeLabels: false });
    return label.x1 >= body.x1 - 1 && label.x2 <= body.x2 + 1 && label.y1 >= body.y1 - 1 && label.y2 <= body.y2 + 1;
  }));
  assert.ok(label_fits, "every label inside its node");
  // Address, loss and average; an unanswered hop says so.
  assert.equal(at("10.3.2.2").label, "hop 5\n10.3.2.2\nloss 2.5 %\navg 1.30 ms");
  assert.equal(at("10.0.0.1").label, "Local Machine\n10.0.0.1");
  assert.equal(at("?5<10.2.1.2").label, "hop 5\nno answer");
  assert.equal(at("?5<10.2.1.2").kind, "unanswered");
  // Edges by loss: none, some, unknown.
  const colour = (from, to) => state.edges.find((e) => e.from === from && e.to === to).colour;
  assert.equal(colour("10.2.1.2", "10.3.1.2"), "rgb(46,139,87)");
  assert.equal(colour("10.2.1.2", "10.3.2.2"), "rgb(212,160,23)");
  assert.equal(colour("10.2.1.2", "?5<10.2.1.2"), "rgb(138,153,168)");

  // The next round changes one router's figures: that node and edge change,
  // every element stays where and what it was.
  await page.evaluate(() => graph.elements().forEach((e) => e.scratch("_kept", true)));
  await page.evaluate(([n, e]) => paths_graph(n, e), repeat_graph(40));
  const after = await page.evaluate(() => ({
    kept: graph.elements().every((e) => e.scratch("_kept") === true),
    count: graph.elements().length, state: paths_state() }));
  assert.ok(after.kept, "no element was rebuilt");
  assert.equal(after.count, state.nodes.length + state.edges.length);
  assert.deepEqual(after.state.nodes.map((n) => [n.x, n.y]), state.nodes.map((n) => [n.x, n.y]));
  assert.equal(after.state.edges.find((e) => e.to === "10.3.1.2").colour, "rgb(192,57,43)");
  assert.ok(after.state.nodes.find((n) => n.id === "10.3.1.2").label.endsWith("loss 40 %\navg 1.20 ms"));

  // A node clicked tells the window its hop.
  await page.evaluate(() => {
    window.told = [];
    window.webkit = { messageHandlers: { pathfinch: { postMessage: (m) => window.told.push(m) } } };
  });
  const target = after.state.nodes.find((n) => n.id === "10.1.2.2").box;
  await page.mouse.click((target.x1 + target.x2) / 2, (target.y1 + target.y2) / 2);
  assert.deepEqual(await page.evaluate(() => window.told), ["select 3"]);
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, "paths-page-repeat-800x600.png") });
  await page.setViewportSize({ width: 1000, height: 640 });
}

async function main() {
  assert.ok(fs.existsSync(page_file), `${page_file} exists`);
  assert.ok(fs.existsSync(path.join(build_dir, "paths", "cytoscape.min.js")), "paths/cytoscape.min.js beside the page");
  await with_page(page_file, check);
  console.log(`paths page: all checks passed; screenshot ${path.join(artifacts, "paths-page.png")}`);
}

run(main);
