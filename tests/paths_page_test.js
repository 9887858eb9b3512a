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

async function main() {
  assert.ok(fs.existsSync(page_file), `${page_file} exists`);
  assert.ok(fs.existsSync(path.join(build_dir, "paths", "cytoscape.min.js")), "paths/cytoscape.min.js beside the page");
  await with_page(page_file, check);
  console.log(`paths page: all checks passed; screenshot ${path.join(artifacts, "paths-page.png")}`);
}

run(main);
