import { createContext } from "preact";

/** The page body, the one element that scrolls; long lists window themselves against it. */
export const BodyScrollContext = createContext<HTMLElement | null>(null);
