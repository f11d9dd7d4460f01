// The page's compiled translations, made by ui/build/catalogues.ts when the page is built.
declare module "virtual:kova-catalogues" {
  /** Per language (as named in po/LINGUAS), its catalogue as JSON text. */
  export const catalogues: Readonly<Record<string, string>>;
}
