#!/usr/bin/env node
// cheerio doing what zimbrel-select does: parse the bytes, select, and print one compact
// JSON object per match (tag, text, outer HTML, url, timestamp, attributes).
'use strict';
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const cheerio = require('cheerio');

const SKIPPED = new Set(['script', 'style', 'template']);

function textOf(node, pieces, top) {
  for (const child of node.children || []) {
    if (child.type === 'text') pieces.push(child.data.trim());
    else if (child.type === 'tag' || child.type === 'script' || child.type === 'style') {
      if (!SKIPPED.has(child.name)) textOf(child, pieces, false);
    }
  }
  return top ? pieces.join('') : '';
}

function isoNow() {
  const d = new Date();
  const pad = (n, w = 2) => String(n).padStart(w, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:` +
         `${pad(d.getMinutes())}:${pad(d.getSeconds())}.${pad(d.getMilliseconds(), 3)}000`;
}

function main() {
  const [file, selector] = process.argv.slice(2);
  const url = pathToFileURL(path.resolve(file)).href;
  const $ = cheerio.load(fs.readFileSync(file));
  const lines = [];
  $(selector).each((_, element) => {
    const item = {
      tag: element.name,
      text: textOf(element, [], true),
      html: $.html(element),
      url,
      timestamp: isoNow(),
    };
    for (const [name, value] of Object.entries(element.attribs)) item['attr_' + name] = value;
    lines.push(JSON.stringify(item));
  });
  process.stdout.write(lines.join('\n') + (lines.length ? '\n' : ''));
}

main();
