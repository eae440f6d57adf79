// The start script of the sign-in window on the maker's site. It runs at the start of every page the window loads.
// On the site's sign-in page (its query has "tsapp_login=1") it sends the sign-in form as soon as the document is
// read, so the user is not asked to press a button that only leads on; every other page is left alone.
(() => {
  if (!/[?&]tsapp_login=1/.test(location.search)) return;
  const send = () => {
    for (const form of document.forms) {
      const action = form.getAttribute('action');
      if (action && action.includes('tsapp_login')) {
        HTMLFormElement.prototype.submit.call(form);
        return;
      }
    }
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', send, { once: true });
  else send();
})();
