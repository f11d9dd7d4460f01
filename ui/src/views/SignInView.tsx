// Placeholder until the sign-in forms land.
export interface SignInViewProps {
  onLoggedIn: () => void;
}

export function SignInView(_props: SignInViewProps) {
  return <div class="center" />;
}
