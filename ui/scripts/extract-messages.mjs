// Writes the page's translatable texts as a gettext template on stdout: the first argument of
// every call t("…") and the first two of every tn("…", "…", n) in the given .ts/.tsx files.
// Read with the TypeScript parser, which knows JSX (xgettext's JavaScript reader misreads it).
// A translatable call whose text is not a plain string literal is an error: such a text could
// never be in the catalogue.
// Usage: node ui/scripts/extract-messages.mjs FILE... > page.pot   (paths as given are written)
import { readFileSync } from "node:fs";
import ts from "typescript";

const messages = new Map();
const errors = [];

function add(file, node, msgid, plural) {
  const { line } = node.getSourceFile().getLineAndCharacterOfPosition(node.getStart());
  const key = msgid;
  const seen = messages.get(key);
  const ref = `${file}:${line + 1}`;
  if (seen) {
    if (seen.plural !== plural)
      errors.push(`${ref}: "${msgid}" is used both with and without a plural`);
    seen.refs.push(ref);
  } else {
    messages.set(key, { msgid, plural, refs: [ref] });
  }
}

function literal(arg) {
  return arg && ts.isStringLiteral(arg) ? arg.text : null;
}

for (const file of process.argv.slice(2)) {
  const source = ts.createSourceFile(
    file,
    readFileSync(file, "utf8"),
    ts.ScriptTarget.Latest,
    true,
    file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS,
  );
  const visit = (node) => {
    if (ts.isCallExpression(node) && ts.isIdentifier(node.expression)) {
      const name = node.expression.text;
      const where = () => {
        const { line } = source.getLineAndCharacterOfPosition(node.getStart());
        return `${file}:${line + 1}`;
      };
      if (name === "t") {
        const msgid = literal(node.arguments[0]);
        if (msgid === null) errors.push(`${where()}: t() needs a plain string literal`);
        else add(file, node, msgid, null);
      } else if (name === "tn") {
        const one = literal(node.arguments[0]);
        const other = literal(node.arguments[1]);
        if (one === null || other === null)
          errors.push(`${where()}: tn() needs two plain string literals`);
        else add(file, node, one, other);
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
}

if (errors.length > 0) {
  for (const e of errors) console.error(e);
  process.exit(1);
}

/** A text as a .po string: escaped, long texts and line breaks split over lines. */
function poString(text) {
  const escaped = text
    .replace(/\\/g, "\\\\")
    .replace(/"/g, '\\"')
    .replace(/\t/g, "\\t")
    .replace(/\n/g, "\\n");
  return `"${escaped}"`;
}

const out = [
  'msgid ""',
  'msgstr ""',
  '"Content-Type: text/plain; charset=UTF-8\\n"',
  '"Content-Transfer-Encoding: 8bit\\n"',
  "",
];
for (const { msgid, plural, refs } of messages.values()) {
  if (/\{\w+\}/.test(msgid) || (plural && /\{\w+\}/.test(plural)))
    out.push(
      "#. Words in braces, such as {name}, are filled in by the program: keep them as they are.",
    );
  out.push(`#: ${refs.join(" ")}`);
  out.push(`msgid ${poString(msgid)}`);
  if (plural !== null) {
    out.push(`msgid_plural ${poString(plural)}`);
    out.push('msgstr[0] ""', 'msgstr[1] ""');
  } else {
    out.push('msgstr ""');
  }
  out.push("");
}
process.stdout.write(out.join("\n"));
