// Prints, as JSON, the structure tree that pdf.js gives assistive technology
// (page.getStructTree()) for every page of each file named on the command
// line, with each page's object reference.
//
//   node pdfjs_struct_tree.mjs <pdfjs-dist folder> <file.pdf>...
//
// Output: {"files": [{"file": ..., "pages": [{"ref": {"num", "gen"},
// "tree": ...}]}]}; a file pdf.js cannot open has "error" instead of pages.

import { readFile } from "node:fs/promises";
import { pathToFileURL } from "node:url";
import path from "node:path";

const [moduleDir, ...files] = process.argv.slice(2);
// The display layer makes a matrix when it loads; without the optional
// canvas package Node has none. Reading structure trees never uses it.
globalThis.DOMMatrix ??= class DOMMatrix {
  constructor(init) {
    [this.a, this.b, this.c, this.d, this.e, this.f] = Array.isArray(init) ? init : [1, 0, 0, 1, 0, 0];
  }
};
const pdfjs = await import(pathToFileURL(path.join(moduleDir, "legacy", "build", "pdf.mjs")).href);

const out = { files: [] };
for (const file of files) {
  const entry = { file, pages: [] };
  try {
    const data = new Uint8Array(await readFile(file));
    const task = pdfjs.getDocument({ data, verbosity: 0, isEvalSupported: false, disableFontFace: true });
    const doc = await task.promise;
    for (let number = 1; number <= doc.numPages; ++number) {
      const page = await doc.getPage(number);
      const tree = await page.getStructTree();
      entry.pages.push({ ref: page.ref, tree });
    }
    await doc.destroy();
  } catch (error) {
    entry.error = String(error);
    delete entry.pages;
  }
  out.files.push(entry);
}
process.stdout.write(JSON.stringify(out));
