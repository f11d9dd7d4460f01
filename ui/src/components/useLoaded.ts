import { useEffect, useRef, useState } from "preact/hooks";
import { errorText } from "../errors";
import { showToast } from "../toast";

// A record read once when the component mounts: null until it arrives; a failed read is shown as
// a toast and leaves it null. `mounted` tells later replies whether anyone still listens.
export function useLoaded<T>(load: () => Promise<T>) {
  const [value, setValue] = useState<T | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    load().then(
      (v) => {
        if (mounted.current) setValue(v);
      },
      (e: unknown) => showToast(errorText(e)),
    );
    return () => {
      mounted.current = false;
    };
  }, []);

  return { value, setValue, mounted };
}
