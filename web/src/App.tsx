export function App() {
  return (
    <main className="shell" data-app-root>
      <h1 className="shell__title">Quillmer</h1>
      <p className="shell__note">Sign-in is coming.</p>
    </main>
  );
}
