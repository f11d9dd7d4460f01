/**
 * Hands values to the drawn rows of a list between their renders. Each drawn row attaches at its
 * slot (its place in the list); after each render of the list, the list hands every drawn row the
 * newest value for its slot. A row can then leave out of its render what changes with nearly
 * every value and show that part itself when it is handed a value.
 */
export class RowFeed<T> {
  private readonly rows = new Map<number, (value: T) => void>();

  /** Attaches `show` at `slot`; returns its removal. */
  attach(slot: number, show: (value: T) => void): () => void {
    this.rows.set(slot, show);
    // Two rows that trade slots in one render attach before both have let go: the one that lets
    // go last must not remove the other's.
    return () => {
      if (this.rows.get(slot) === show) this.rows.delete(slot);
    };
  }

  /** Hands `value` to the row at `slot`, if one is attached there. */
  hand(slot: number, value: T): void {
    this.rows.get(slot)?.(value);
  }
}
