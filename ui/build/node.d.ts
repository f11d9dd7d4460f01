// The one Node interface the build step uses (the page's project carries no Node typings).
declare module "node:fs" {
  export function readFileSync(path: string, encoding: "utf8"): string;
}
