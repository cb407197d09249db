import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, expect, test, vi } from "vitest";
import { TwoFactorPrompt } from "./TwoFactorPrompt";

afterEach(cleanup);

function Harness({ onSubmit }: { onSubmit: (code: string) => void }) {
  const [error, setError] = useState<string | null>(null);
  return (
    <TwoFactorPrompt
      error={error}
      busy={false}
      onBack={() => {}}
      onSubmit={(code) => {
        onSubmit(code);
        setError(code === "123456" ? null : "That code is not right. Please try again.");
      }}
    />
  );
}

const box = (n: number) => screen.getByRole("textbox", { name: `Authentication code ${n}` });

test("the sixth digit submits; a rejected code is cleared for the next try", async () => {
  const user = userEvent.setup();
  const onSubmit = vi.fn();
  render(<Harness onSubmit={onSubmit} />);
  expect(document.activeElement).toBe(box(1));
  await user.keyboard("654321");
  expect(onSubmit).toHaveBeenLastCalledWith("654321");
  expect(screen.getByRole("alert").textContent).toBe("That code is not right. Please try again.");
  expect((box(1) as HTMLInputElement).value).toBe("");
  expect(document.activeElement).toBe(box(1));
  await user.keyboard("123456");
  expect(onSubmit).toHaveBeenCalledTimes(2);
  expect(onSubmit).toHaveBeenLastCalledWith("123456");
});

test("a recovery code is sent trimmed through the button; switching modes clears the code", async () => {
  const user = userEvent.setup();
  const onSubmit = vi.fn();
  render(<Harness onSubmit={onSubmit} />);
  await user.keyboard("12");
  await user.click(screen.getByRole("button", { name: "Use a recovery code instead" }));
  const field = screen.getByRole("textbox", { name: "Recovery code" });
  expect((field as HTMLInputElement).value).toBe("");
  const verify = screen.getByRole("button", { name: "Verify" }) as HTMLButtonElement;
  expect(verify.disabled).toBe(true);
  await user.type(field, "  abcd-efgh ");
  await user.click(verify);
  expect(onSubmit).toHaveBeenCalledExactlyOnceWith("abcd-efgh");
  await user.click(screen.getByRole("button", { name: "Use your authenticator app instead" }));
  expect(screen.getAllByRole("textbox")).toHaveLength(6);
});
