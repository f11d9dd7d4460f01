/**
 * A failure, said at once: nothing while there is none (null). `id` lets a field point at it as
 * its description.
 */
export function ErrorBox({ text, id }: { text: string | null; id?: string }) {
  if (text === null) return null;
  return (
    <div class="error" role="alert" id={id}>
      {text}
    </div>
  );
}
