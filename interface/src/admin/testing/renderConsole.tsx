// Renders the console at a path over a fake server, with a probe that shows the current address
// and how it got there, so tests can see where the console went and whether it replaced the entry.
import { render } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useLocation, useNavigationType } from "react-router-dom";
import { AdminConsole, type Confirm } from "../AdminConsole";
import type { FakeAdminServer } from "./fakeAdminServer";

function LocationProbe() {
  const location = useLocation();
  const how = useNavigationType();
  return (
    <output data-testid="location" data-navigation={how}>
      {location.pathname}
    </output>
  );
}

export function renderConsole(
  server: FakeAdminServer,
  path: string,
  confirm: Confirm = () => true,
) {
  const user = userEvent.setup();
  const view = render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route
          path="/admin/*"
          element={<AdminConsole api={server.api} ownEmail="alice@kiv.test" confirm={confirm} />}
        />
        <Route path="/mail" element={<p>mail screen</p>} />
      </Routes>
      <LocationProbe />
    </MemoryRouter>,
  );
  return { user, ...view };
}
