import type { ComponentChildren } from "preact";

export interface CardProps {
  title?: string;
  children?: ComponentChildren;
  class?: string;
}

/** The bordered panel in which views group their content, with an optional small heading. */
export function Card({ title, children, class: extra }: CardProps) {
  return (
    <section class={extra ? `card ${extra}` : "card"}>
      {title !== undefined && <h2 class="card-title">{title}</h2>}
      {children}
    </section>
  );
}
