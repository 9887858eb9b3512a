// The map page in headless Chromium, loaded from file:// as the window
// loads it, driven with the commands the window sends.
// Usage: node tests/map_page_test.js <build dir holding google_map.html>
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { with_page, run } = require("./page_browser.js");

const build_dir = path.resolve(process.argv[2] || "build");
const page_file = path.join(build_dir, "google_map.html");
const artifacts = path.join(build_dir, "test-artifacts");

// Commands exactly as the window builds them (see map_command_test.cpp).
const commands = {
  local: "plot({ip_address : '192.168.1.20', node_number : '1', country_code : 'US', " +
    "city : 'Mountain View', latitude : '37.4192', longitude : '-122.057'});",
  sydney: "plot({ip_address : '203.0.113.9', node_number : '4', country_code : 'AU', " +
    "city : 'Sydney', latitude : '-33.8591', longitude : '151.2'});",
  country_only: "plot({ip_address : '198.51.100.1', node_number : '3', country_code : 'US', " +
    "city : '', latitude : '38', longitude : '-97', as_number : '64500', " +
    "as_name : 'Example \\'Transit\\', Inc.'});",
  apostrophe: "plot({ip_address : '192.0.2.7', node_number : '2', country_code : 'IE', " +
    "city : 'Dun Laoghaire\\'s Pier', latitude : '53.2944', longitude : '-6.1339'});",
  backslash: "plot({ip_address : '192.0.2.8', node_number : '6', country_code : 'DE', " +
    "city : 'Back\\\\slash\\nnext', latitude : '52.52', longitude : '13.405'});",
  unlocated: "plot({ip_address : '10.0.0.1', node_number : '5', country_code : '', " +
    "city : '', latitude : '0', longitude : '0'});",
  // A hop that answers twice; the second answer must move the mark.
  sydney_again: "plot({ip_address : '203.0.113.9', node_number : '4', country_code : 'NZ', " +
    "city : 'Auckland', latitude : '-36.8485', longitude : '174.763'});",
};

// Commands in a burst are drawn a moment later: what the page shows is
// read once no drawing is due.
async function settled(page) {
  await page.waitForFunction(() => draw_timer === null, null, { timeout: 10000 });
}

async function marks(page) {
  await settled(page);
  return page.evaluate(() => Array.from(document.querySelectorAll(".hop-mark"), (m) => {
    const r = m.getBoundingClientRect();
    return { number: m.textContent, x: r.x + r.width / 2, y: r.y + r.height / 2 };
  }));
}

async function line_points(page) {
  await settled(page);
  return page.evaluate(() => {
    const paths = Array.from(document.querySelectorAll("path.leaflet-interactive, .leaflet-overlay-pane path"))
      .filter((p) => p.getAttribute("stroke") === "#3468a8");
    return paths.map((p) => (p.getAttribute("d").match(/[ML]/g) || []).length);
  });
}

async function legend(page) {
  await settled(page);
  return page.evaluate(() => {
    const box = document.querySelector(".hop-panel");
    if (!box || box.style.display === "none") return [];
    return Array.from(box.querySelectorAll("li"), (li) => li.firstChild.textContent + " " + li.lastChild.textContent);
  });
}

async function popup_text(page, number) {
  await settled(page);
  await page.evaluate((n) => {
    const mark = Array.from(document.querySelectorAll(".hop-mark")).find((m) => m.textContent === n);
    mark.click();
  }, number);
  const text = await page.locator(".leaflet-popup-content").innerText();
  await page.evaluate(() => document.querySelector(".leaflet-popup-close-button").click());
  await page.locator(".leaflet-popup").waitFor({ state: "detached" });
  return text;
}

async function check(page, errors) {
  const numbers = async () => (await marks(page)).map((m) => m.number).sort();

  // Shapes of the world are drawn from the local files.
  const countries = await page.evaluate(() => document.querySelectorAll(".leaflet-overlay-pane path").length);
  assert.ok(countries > 100, `country shapes drawn: ${countries}`);

  for (const name of ["local", "sydney", "country_only", "apostrophe", "backslash", "unlocated"])
    await page.evaluate(commands[name]);
  assert.deepEqual(await numbers(), ["1", "2", "3", "4", "6"]);
  assert.deepEqual(await legend(page), ["5 10.0.0.1"]);
  assert.deepEqual(await line_points(page), [5], "one line through the five located nodes");
  // Marks lie inside the view: the view fits them.
  const size = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
  for (const m of await marks(page))
    assert.ok(m.x >= 0 && m.y >= 0 && m.x <= size[0] && m.y <= size[1], `mark ${m.number} visible`);

  assert.match(await popup_text(page, "2"), /192\.0\.2\.7[\s\S]*Dun Laoghaire's Pier[\s\S]*IE/);
  assert.match(await popup_text(page, "6"), /Back\\slash\nnext|Back\\slash next/);
  assert.match(await popup_text(page, "3"), /\nAS\nAS64500 Example 'Transit', Inc\./);
  assert.doesNotMatch(await popup_text(page, "2"), /\nAS\n/, "no AS row without an AS");

  const before = (await marks(page)).find((m) => m.number === "4");
  await page.evaluate(commands.sydney_again);
  const after = (await marks(page)).find((m) => m.number === "4");
  assert.deepEqual(await numbers(), ["1", "2", "3", "4", "6"], "a repeated node does not stack");
  assert.notDeepEqual([before.x, before.y], [after.x, after.y]);
  assert.match(await popup_text(page, "4"), /Auckland[\s\S]*NZ/);

  // A located node that answers again without a location leaves the map.
  await page.evaluate(commands.unlocated.replace("'5'", "'6'").replace("10.0.0.1", "10.0.0.2"));
  assert.deepEqual(await numbers(), ["1", "2", "3", "4"]);
  assert.deepEqual(await legend(page), ["5 10.0.0.1", "6 10.0.0.2"]);
  await page.evaluate(commands.backslash);

  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, "map-page.png") });

  // Whatever reaches plot, the page raises nothing.
  await page.evaluate(() => {
    const odd = [undefined, null, 42, "text", [], {},
      { node_number: "7", country_code: "FR", city: "Paris", latitude: "abc", longitude: "2.35" },
      { node_number: "8", country_code: "FR", city: "Lyon", latitude: "1e999", longitude: "" },
      { node_number: "9", country_code: "FR", city: "X", latitude: "0x10", longitude: "Infinity" },
      { node_number: "10", country_code: "FR", city: "X", latitude: "91", longitude: "-181" },
      { node_number: "11", country_code: "<b>x</b>", city: "<img src=x onerror=alert(1)>", latitude: "1", longitude: "2" },
      { node_number: { toString() { throw new Error("no"); } }, ip_address: 5, latitude: 3, longitude: 4, city: "Y" },
      { get city() { throw new Error("getter"); }, node_number: "12" }];
    for (const o of odd) plot(o);
    plot();
  });
  assert.equal(await page.evaluate(() => document.querySelectorAll("img").length), 0, "values are text, never markup");
  assert.ok((await legend(page)).some((t) => t.startsWith("7 ")), "a node with a bad coordinate is listed");

  await page.evaluate("clear_map();");
  assert.deepEqual(await marks(page), []);
  assert.deepEqual(await line_points(page), []);
  assert.deepEqual(await legend(page), []);
  await page.evaluate("clear_map();");
  await page.evaluate(commands.local);
  assert.deepEqual(await numbers(), ["1"], "the next trace starts on an empty map");

  await check_branches(page);

  // A trace's first answers in a burst: the map draws the first at once and
  // the rest together, not once per answer, and ends with all of them.
  await page.evaluate("clear_map();");
  await settled(page);
  const burst = await page.evaluate(() => {
    const before = draws;
    for (let n = 1; n <= 30; ++n)
      plot({ ip_address: "198.51.100." + n, node_number: String(n), country_code: "US",
        city: "Town " + n, latitude: String(30 + n / 2), longitude: String(-100 + n) });
    return { before, drawn: draws - before, due: draw_timer !== null };
  });
  assert.ok(burst.drawn <= 1 && burst.due, `${burst.drawn} drawings during the burst`);
  assert.equal((await numbers()).length, 30);
  assert.ok(await page.evaluate(() => draws) - burst.before <= 2, "the rest drawn together");
  assert.deepEqual(errors, [], "no page error or console error");
}

// A diamond at hop 3: its flows reached two routers, each with a mark, and
// the lines go as the flows went.
const place = (name, number, ip, country, city, lat, lon) =>
  `${name}({ip_address : '${ip}', node_number : '${number}', country_code : '${country}', ` +
  `city : '${city}', latitude : '${lat}', longitude : '${lon}'});`;
const line = (from_node, from_ip, to_node, to_ip) =>
  `plot_line({from_node : '${from_node}', from_ip : '${from_ip}', to_node : '${to_node}', to_ip : '${to_ip}'});`;
const diamond = {
  nodes: [commands.local,
    place("plot", 2, "198.51.100.1", "US", "Denver", "39.7392", "-104.99"),
    place("plot", 3, "198.51.100.2", "US", "Chicago", "41.8781", "-87.6298"),
    place("plot_branch", 3, "198.51.100.3", "US", "Dallas", "32.7767", "-96.797"),
    commands.sydney],
  lines: [line(1, "192.168.1.20", 2, "198.51.100.1"),
    line(2, "198.51.100.1", 3, "198.51.100.2"), line(2, "198.51.100.1", 3, "198.51.100.3"),
    line(3, "198.51.100.2", 4, "203.0.113.9"), line(3, "198.51.100.3", 4, "203.0.113.9")],
};

async function check_branches(page) {
  const numbers = async () => (await marks(page)).map((m) => m.number).sort();
  await page.evaluate("clear_map();");
  for (const c of diamond.nodes) await page.evaluate(c);
  assert.deepEqual(await numbers(), ["1", "2", "3", "3", "4"], "both routers of hop 3 placed");
  assert.equal((await line_points(page)).length, 1, "before any line: one line in node order");
  for (const c of diamond.lines.concat(diamond.lines)) await page.evaluate(c);
  assert.deepEqual(await line_points(page), [2, 2, 2, 2, 2], "one line per link, sent twice or not");
  assert.equal(await page.evaluate(() => map_state().lines.length), 5);

  // The hop's own mark answering through plot_branch does not stack.
  await page.evaluate(diamond.nodes[2].replace("plot(", "plot_branch("));
  assert.deepEqual(await numbers(), ["1", "2", "3", "3", "4"]);
  // A router without a location is passed through: Denver joins Sydney.
  await page.evaluate(place("plot_branch", 3, "198.51.100.3", "", "", "0", "0"));
  assert.deepEqual(await legend(page), ["3 198.51.100.3"]);
  assert.deepEqual(await line_points(page), [2, 2, 2, 2]);
  await page.screenshot({ path: path.join(artifacts, "map-page-branches.png") });

  await page.evaluate("clear_map();");
  assert.deepEqual(await line_points(page), []);
  assert.equal(await page.evaluate(() => map_state().lines.length), 0);
}

async function main() {
  assert.ok(fs.existsSync(page_file), `${page_file} exists`);
  for (const f of ["leaflet.js", "leaflet.css", "topojson-client.min.js", "countries-110m.js"])
    assert.ok(fs.existsSync(path.join(build_dir, "map", f)), `map/${f} beside the page`);

  await with_page(page_file, check);
  console.log(`map page: all checks passed; screenshot ${path.join(artifacts, "map-page.png")}`);
}

run(main);
