// Component tests share two cores with the rest of the run: a render can take
// seconds there. Waits stay bounds that return as soon as their condition holds.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 10_000 });
